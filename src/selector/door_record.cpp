/*
 * Takes the two file paths from the configuration file, moves the door record between disk and
 * memory, and appends the chosen language to the callers log. ReadDoorPaths must run first,
 * because the record and the log are opened by the paths it sets. ReadDoorRecord keeps a second
 * copy of the record, which is written back when a later step fails.
 */
#include "selector/door_record.h"

#include "door/door_console.h"
#include "door/program_arguments.h"
#include "door/session_startup.h"
#include "halt/program_halt.h"
#include "pc/pc.h"
#include "runtime/field_reader.h"
#include "runtime/record_file.h"
#include "selector/fatal_error.h"
#include "sharedfile/shared_file_driver.h"

namespace quorvane {
namespace {

const ShortString kFileNotFound = "File Not Found - ";

}  // namespace

DoorRecordFiles::DoorRecordFiles(pc::Pc& pc, const ProgramArguments& args,
                                 SharedFileDriver& sharedFiles, DoorConsole& io,
                                 SessionStartup& startup)
    : pc_(pc),
      args_(args),
      sharedFiles_(sharedFiles),
      io_(io),
      startup_(startup),
      callersLog_(pc) {}

void DoorRecordFiles::ReadDoorPaths() {
  const ShortString& configurationFile = args_[1];
  TextFile configuration(pc_);
  sharedFiles_.AssignShared(configuration, configurationFile);
  if (configuration.Reset() != 0) FatalError(io_, pc_, kFileNotFound + configurationFile);
  FieldReader reader(configuration);
  reader.SkipLine();
  const ShortString base = reader.ReadTextField();
  reader.SkipLines(3);
  // ioError() keeps the first failed transfer, so this one check covers the reads above.
  if (configuration.ioError()) RuntimeError(configuration.ioError(), "ReadDoorPaths");
  const uint16_t closed = configuration.Close();
  if (closed) RuntimeError(closed, "ReadDoorPaths");
  callersLogPath = base + "\\NWORK\\CALLERS.LOG";
  doorRecordPath = base + "\\NWORK\\DOORS.TMP";
}

void DoorRecordFiles::ReadDoorRecord() {
  RecordFile file(pc_, DoorRecord::kSize);
  file.Assign(doorRecordPath);
  if (file.Reset() != 0) FatalError(io_, pc_, kFileNotFound + doorRecordPath);
  if (file.Read(doorRecord.bytes) != 0) FatalError(io_, pc_, "Error Reading " + doorRecordPath);
  // Copied before the menu can change the language number, so PutBack has the bytes as they stood
  // on disk.
  recordAsRead_ = doorRecord;
  if (file.Close() != 0) FatalError(io_, pc_, "Error closing " + doorRecordPath);
}

void DoorRecordFiles::WriteDoorRecord() {
  RecordFile file(pc_, DoorRecord::kSize);
  file.Assign(doorRecordPath);
  if (file.Reset() != 0) FatalError(io_, pc_, kFileNotFound + doorRecordPath);
  uint16_t error = file.Write(doorRecord.bytes);
  // Each step runs only if the one before it succeeded, so error holds the first failure.
  if (!error) error = file.Truncate();
  if (!error) error = file.Commit();
  if (error) {
    // The put-back uses the file still open here; its own outcome is dropped and the first error
    // is the one reported.
    PutBack(file);
    file.Close();
    RuntimeError(error, "WriteDoorRecord");
  }
  const uint16_t closed = file.Close();
  if (closed) RuntimeError(closed, "WriteDoorRecord");
}

// The caller keeps the record the door found.
void DoorRecordFiles::PutBack(RecordFile& file) {
  // Seek(0) matters after a failed write, which may have moved the position.
  if (file.Seek(0) == 0 && file.Write(recordAsRead_.bytes) == 0) file.Commit();
}

void DoorRecordFiles::PutBackRecordAsRead() {
  RecordFile file(pc_, DoorRecord::kSize);
  file.Assign(doorRecordPath);
  // Failures stay silent here, as the caller goes on to report the log's own error.
  if (file.Reset() != 0) return;
  PutBack(file);
  file.Close();
}

void DoorRecordFiles::ReadyCallersLog() {
  const uint16_t error = callersLog_.PositionAppend();
  if (error) {
    FinishCallersLog();
    RuntimeError(error, "ShowLanguageMenu");
  }
}

void DoorRecordFiles::LogChosenLanguage() {
  AppendSelectedLanguage(doorRecord.languageNumber());
  // Write returns no result: a failed transfer stays in the file's error and comes out of the
  // close, so this value covers both.
  const uint16_t result = FinishCallersLog();
  if (result) {
    PutBackRecordAsRead();  // no line, so no choice either
    RuntimeError(result, "ShowLanguageMenu");
  }
}

void DoorRecordFiles::OpenCallersLog() {
  callersLog_.Assign(callersLogPath);
  if (callersLog_.AppendExclusive() != 0) FatalError(io_, pc_, kFileNotFound + callersLogPath);
}

void DoorRecordFiles::AppendSelectedLanguage(int16_t entryNumber) {
  callersLog_.Write(ShortString("    Selected Language #: ") + DecimalText(entryNumber) + "\r\n");
}

void DoorRecordFiles::CloseCallersLog() {
  const uint16_t result = FinishCallersLog();
  if (result) RuntimeError(result, "ShowLanguageMenu");
}

uint16_t DoorRecordFiles::FinishCallersLog() {
  if (!callersLog_.isOpen()) return 0;
  // The close may be what sends the buffered line out and waits for the lock, so
  // appendedWithoutLock is read only after it.
  const uint16_t result = callersLog_.Close();
  // A run appends one line at most, so the sysop hears of this once.
  if (callersLog_.appendedWithoutLock) {
    startup_.ShowMessage(ShortString("\xFE ") + callersLogPath +
                         " stayed locked by another program; the line went in without the lock");
  }
  return result;
}

}  // namespace quorvane
