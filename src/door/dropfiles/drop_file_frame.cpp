#include "door/dropfiles/drop_file_frame.h"

#include "door/door_session.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "halt/program_halt.h"
#include "pc/host_text.h"
#include "pc/pc.h"
#include "runtime/number_text.h"
#include "runtime/text_file.h"

namespace quorvane {
namespace {

bool IsLinuxPath(const ShortString& dir) {
  return dir[0] == '/';
}

// The directory as the door joins names to it: a DOS one upper-cased.
ShortString DosDirectory(const DropFileParts& parts) {
  const ShortString& dir = parts.session.dropFileDir;
  return IsLinuxPath(dir) ? dir : UpperCase(dir);
}

// The directory as the messages show it: a DOS one as the door joins names
// to it; a Linux one as it is on disk, its last separator a "/".
ShortString Directory(const DropFileParts& parts) {
  const ShortString& dir = parts.session.dropFileDir;
  if (!IsLinuxPath(dir)) return DosDirectory(parts);
  char spelt[4096];
  parts.pc.dos().HostSpelling(dir.str().c_str(), spelt, sizeof(spelt));
  // The spelling is UTF-8; the message is code page 437.
  char held[ShortString::kCapacity + 1];
  return ShortString(pc::TextFromHost(spelt, held, sizeof(held)) ? held : spelt);
}

}  // namespace

void FailNotFound(const DropFileParts& parts, const DropFileNames& names) {
  parts.startup.FailStartupLookingFor(
      ShortString("\xFE ERROR: ") + Directory(parts) + names.notFound,
      DosDirectory(parts) + UpperCase(names.lookedFor));
}

void FailOpen(const DropFileParts& parts, const DropFileNames& names) {
  parts.startup.FailStartup(ShortString("\xFE ERROR opening file:  ") + Directory(parts) +
                            names.openFailure);
}

void FailRead(const DropFileParts& parts, const DropFileNames& names) {
  parts.startup.FailStartup(ShortString(names.readFailurePrefix) + Directory(parts) +
                            names.readFailure);
}

void ReadTextDropFile(const DropFileParts& parts, const DropFileNames& names, LineTable readLines) {
  if (!ReadTextDropFileIfPresent(parts, names, readLines)) FailNotFound(parts, names);
}

bool ReadTextDropFileIfPresent(const DropFileParts& parts, const DropFileNames& names,
                               LineTable readLines) {
  const ShortString& dir = parts.session.dropFileDir;
  if (!FileExists(parts, dir + names.lookedFor)) return false;
  TextFile file(parts.pc);
  file.Assign(dir + names.opened);
  if (file.Reset() != 0) FailOpen(parts, names);
  FieldReader reader(file);
  readLines(reader, parts.session);
  const uint16_t closed = file.Close();
  if (reader.failed()) FailRead(parts, names);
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
  // Just one character is used: "COM1:" gives 1, and "COM12" gives 1 as well.
  return static_cast<int16_t>(NumberValue(ShortString::OfByte(line[3])));
}

}  // namespace quorvane
