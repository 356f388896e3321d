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
//
// A choice goes into the record first and into the log after it, so the log
// never names a choice the record does not hold: a record that cannot be
// written leaves the log without the line, a line that cannot be written
// puts the old record back, and a kill between the two leaves the record
// with the choice and the log without its line.

#include <cstdint>
#include <cstring>

#include "runtime/short_string.h"
#include "runtime/text_file.h"

namespace quorvane {

class DoorConsole;
class RecordFile;
class SessionStartup;
class SharedFileDriver;
struct ProgramArguments;
namespace pc {
class Pc;
}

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
  DoorRecordFiles(pc::Pc& pc, const ProgramArguments& args, SharedFileDriver& sharedFiles,
                  DoorConsole& io, SessionStartup& startup);

  void ReadDoorPaths();
  void ReadDoorRecord();
  // For a choice, around WriteDoorRecord: the log's lock had and its end
  // found first, so nothing waits between the record and its line; then the
  // line for the language in the record, and the log (opened for the menu
  // pass that made the choice) closed.
  void ReadyCallersLog();
  void WriteDoorRecord();
  void LogChosenLanguage();

  // The callers log stays open for one menu pass; its end is found (under
  // the lock) only when the line goes out, at the close.
  void OpenCallersLog();
  void AppendSelectedLanguage(int16_t entryNumber);
  void CloseCallersLog();

  ShortString callersLogPath;
  ShortString doorRecordPath;
  DoorRecord doorRecord;

 private:
  // The log closed, the sysop told when it went in without its lock; its result.
  uint16_t FinishCallersLog();
  // The record the door found, written back over a rewritten one.
  void PutBack(RecordFile& file);
  void PutBackRecordAsRead();

  pc::Pc& pc_;
  const ProgramArguments& args_;
  SharedFileDriver& sharedFiles_;
  DoorConsole& io_;  // for the fatal errors
  SessionStartup& startup_;
  DoorRecord recordAsRead_;  // put back when the new one cannot be written whole
  TextFile callersLog_;
};

}  // namespace quorvane
