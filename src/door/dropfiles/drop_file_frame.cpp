#include "door/dropfiles/drop_file_frame.h"

#include "door/door.h"
#include "door/dropfiles/drop_files.h"
#include "halt/program_halt.h"
#include "pc/host_text.h"
#include "runtime/number_text.h"
#include "runtime/text_file.h"

namespace quorvane {
namespace {

bool IsLinuxPath(const ShortString& dir) {
  return dir[0] == '/';
}

// The directory as the door joins names to it: a DOS one upper-cased.
ShortString DosDirectory(Door& door) {
  const ShortString& dir = door.session.dropFileDir;
  return IsLinuxPath(dir) ? dir : UpperCase(dir);
}

// The directory as the messages show it: a DOS one as the door joins names
// to it; a Linux one as it is on disk, its last separator a "/".
ShortString Directory(Door& door) {
  const ShortString& dir = door.session.dropFileDir;
  if (!IsLinuxPath(dir)) return DosDirectory(door);
  char spelt[4096];
  door.pc.dos().HostSpelling(dir.str().c_str(), spelt, sizeof(spelt));
  // The spelling is UTF-8; the message is code page 437.
  char held[ShortString::kCapacity + 1];
  return ShortString(pc::TextFromHost(spelt, held, sizeof(held)) ? held : spelt);
}

}  // namespace

void FailNotFound(Door& door, const DropFileNames& names) {
  door.startup.FailStartupLookingFor(ShortString("\xFE ERROR: ") + Directory(door) + names.notFound,
                                     DosDirectory(door) + UpperCase(names.lookedFor));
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
