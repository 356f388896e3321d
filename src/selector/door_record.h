#pragma once
// The selector's own files: the caller's door record (DOORS.TMP) and the
// callers log (CALLERS.LOG) in the NWORK directory below the base directory,
// which line 2 of the configuration file names.
//
// The record is written in place over the old one, then the file is cut to
// one record and committed to the disk: DOORS.TMP stays the BBS's file (its
// owner, group, mode, ACLs and links), another node's hold on it is respected,
// and overwriting blocks the file already has needs no room on a full disk.
// The log line is appended under an exclusive lock of the log held from
// finding its end to closing it, so two nodes never write over each other's
// line.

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

  // The callers log stays open for one menu pass; its end is found (under
  // the lock) only when the line goes out, at the close.
  void OpenCallersLog();
  void AppendSelectedLanguage(int16_t entryNumber);
  void CloseCallersLog();

  ShortString callersLogPath;
  ShortString doorRecordPath;
  DoorRecord doorRecord;

 private:
  Door& door_;
  DoorRecord recordAsRead_;  // put back when the new one cannot be written whole
  TextFile callersLog_;
};

}  // namespace quorvane
