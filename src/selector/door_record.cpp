#include "selector/door_record.h"

#include "door/door.h"
#include "runtime/field_reader.h"
#include "runtime/program_halt.h"
#include "runtime/record_file.h"
#include "selector/fatal_error.h"

namespace quorvane {
namespace {

const ShortString kFileNotFound = "File Not Found - ";

// The directory part of a path, with its last separator; empty for a bare name.
ShortString DirectoryOf(const ShortString& path) {
  int end = path.size();
  while (end > 0 && path[end - 1] != '\\' && path[end - 1] != '/' && path[end - 1] != ':') --end;
  return path.Substring(0, end);
}

}  // namespace

DoorRecordFiles::DoorRecordFiles(Door& door) : door_(door), callersLog_(door.pc) {}

void DoorRecordFiles::ReadDoorPaths() {
  const ShortString& configurationFile = door_.args[1];
  TextFile configuration(door_.pc);
  door_.sharedFiles.AssignShared(configuration, configurationFile);
  if (configuration.Reset() != 0) FatalError(door_, kFileNotFound + configurationFile);
  FieldReader reader(configuration);
  reader.SkipLine();
  const ShortString base = reader.ReadTextField();
  reader.SkipLines(3);
  if (configuration.ioError()) RuntimeError(configuration.ioError(), "ReadDoorPaths");
  const uint16_t closed = configuration.Close();
  if (closed) RuntimeError(closed, "ReadDoorPaths");
  callersLogPath = base + "\\NWORK\\CALLERS.LOG";
  doorRecordPath = base + "\\NWORK\\DOORS.TMP";
}

void DoorRecordFiles::ReadDoorRecord() {
  RecordFile file(door_.pc, DoorRecord::kSize);
  file.Assign(doorRecordPath);
  if (file.Reset() != 0) FatalError(door_, kFileNotFound + doorRecordPath);
  if (file.Read(doorRecord.bytes) != 0) FatalError(door_, "Error Reading " + doorRecordPath);
  if (file.Close() != 0) FatalError(door_, "Error closing " + doorRecordPath);
}

void DoorRecordFiles::WriteDoorRecord() {
  if (!ReplaceThroughTemporaryFile()) RewriteInPlace();
}

bool DoorRecordFiles::ReplaceThroughTemporaryFile() {
  RecordFile temporary(door_.pc, DoorRecord::kSize);
  if (temporary.RewriteUnique(DirectoryOf(doorRecordPath)) != 0) return false;
  // On the disk before the rename, so not even a machine crash can leave
  // DOORS.TMP without its record.
  uint16_t error = temporary.Write(doorRecord.bytes);
  if (!error) error = temporary.Commit();
  const uint16_t closed = temporary.Close();
  if (!error) error = closed;
  if (error) {
    temporary.Erase();  // DOORS.TMP keeps the old record
    RuntimeError(error, "WriteDoorRecord");
  }
  if (temporary.Rename(doorRecordPath) != 0) {
    temporary.Erase();
    return false;
  }
  return true;
}

void DoorRecordFiles::RewriteInPlace() {
  RecordFile file(door_.pc, DoorRecord::kSize);
  file.Assign(doorRecordPath);
  if (file.Rewrite() != 0) FatalError(door_, kFileNotFound + doorRecordPath);
  uint16_t error = file.Write(doorRecord.bytes);
  const uint16_t closed = file.Close();
  if (!error) error = closed;
  if (error) RuntimeError(error, "WriteDoorRecord");
}

void DoorRecordFiles::OpenCallersLog() {
  callersLog_.Assign(callersLogPath);
  if (callersLog_.AppendExclusive() != 0) FatalError(door_, kFileNotFound + callersLogPath);
}

void DoorRecordFiles::AppendSelectedLanguage(int16_t entryNumber) {
  callersLog_.Write(ShortString("    Selected Language #: ") + DecimalText(entryNumber) + "\r\n");
}

void DoorRecordFiles::CloseCallersLog() {
  if (!callersLog_.isOpen()) return;
  const uint16_t result = callersLog_.Close();
  if (result) RuntimeError(result, "ShowLanguageMenu");
}

}  // namespace quorvane
