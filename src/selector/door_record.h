#pragma once
// The selector's own files: the caller's door record (DOORS.TMP) and the
// callers log (CALLERS.LOG) in the NWORK directory below the base directory.

#include <cstdint>
#include <cstring>

#include "runtime/short_string.h"
#include "runtime/text_file.h"

namespace quorvane {

class Door;

struct DoorRecord {
  static constexpr int kSize = 42;
  static constexpr int kLanguageOffset = 10;
  uint8_t bytes[kSize] = {};

  int16_t languageNumber() const {
    return static_cast<int16_t>(bytes[kLanguageOffset] | bytes[kLanguageOffset + 1] << 8);
  }
  void setLanguageNumber(int16_t n) {
    bytes[kLanguageOffset] = static_cast<uint8_t>(n);
    bytes[kLanguageOffset + 1] = static_cast<uint8_t>(static_cast<uint16_t>(n) >> 8);
  }
};

class DoorRecordFiles {
 public:
  explicit DoorRecordFiles(Door& door);

  void ReadDoorPaths();
  void ReadDoorRecord();
  void WriteDoorRecord();

  // The callers log stays open for one menu pass.
  void OpenCallersLog();
  void AppendSelectedLanguage(int16_t entryNumber);
  void CloseCallersLog();

  ShortString callersLogPath;
  ShortString doorRecordPath;
  DoorRecord doorRecord;

 private:
  Door& door_;
  TextFile callersLog_;
};

}  // namespace quorvane
