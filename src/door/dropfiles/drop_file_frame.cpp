#include "door/dropfiles/drop_file_frame.h"

#include "door/door.h"
#include "door/dropfiles/drop_files.h"
#include "runtime/number_text.h"
#include "runtime/program_halt.h"
#include "runtime/text_file.h"

namespace quorvane {
namespace {

ShortString Directory(Door& door) {
  return UpperCase(door.session.dropFileDir);
}

}  // namespace

void FailNotFound(Door& door, const DropFileNames& names) {
  door.startup.FailStartup(ShortString("\xFE ERROR: ") + Directory(door) + names.notFound);
}

void FailOpen(Door& door, const DropFileNames& names) {
  door.startup.FailStartup(ShortString("\xFE ERROR opening file:  ") + Directory(door) +
                           names.openFailure);
}

void FailRead(Door& door, const DropFileNames& names) {
  door.startup.FailStartup(ShortString(names.readFailurePrefix) + Directory(door) +
                           names.readFailure);
}

void ReadTextDropFile(Door& door, const DropFileNames& names, LineTable readLines) {
  if (!ReadTextDropFileIfPresent(door, names, readLines)) FailNotFound(door, names);
}

bool ReadTextDropFileIfPresent(Door& door, const DropFileNames& names, LineTable readLines) {
  const ShortString& dir = door.session.dropFileDir;
  if (!FileExists(door, dir + names.lookedFor)) return false;
  TextFile file(door.pc);
  file.Assign(dir + names.opened);
  if (file.Reset() != 0) FailOpen(door, names);
  FieldReader reader(file);
  readLines(reader, door.session);
  const uint16_t closed = file.Close();
  if (reader.failed()) FailRead(door, names);
  if (closed != 0) RuntimeError(closed, names.reader);
  return true;
}

int32_t ReadNumberLine(FieldReader& reader) {
  const int32_t value = reader.ReadNumberField();
  reader.SkipLine();
  return value;
}

int16_t PortDigit(const ShortString& line) {
  if (line.size() < 4) return 0;
  return static_cast<int16_t>(NumberValue(ShortString::OfByte(line[3])));
}

}  // namespace quorvane
