#pragma once
// What every drop-file reader shares: its names and start-up messages, the
// frame of a text drop file (presence test, open, the line table, close, the
// one look at a failed read) and the port digit of a "COM1:" line.

#include <cstdint>

#include "runtime/field_reader.h"
#include "runtime/short_string.h"

namespace quorvane {

struct DropFileParts;
struct DoorSession;

struct DropFileNames {
  const char* reader;             // where an unchecked close failure is reported
  const char* lookedFor;          // the name given to FileExists
  const char* opened;             // the name opened
  const char* notFound;           // after "\xFE ERROR: " and the directory
  const char* openFailure;        // after "\xFE ERROR opening file:  " and the directory
  const char* readFailurePrefix;  // before the directory
  const char* readFailure;        // after the directory
};

inline constexpr const char* kReadingFromFile = "\xFE ERROR reading from file: ";

[[noreturn]] void FailNotFound(const DropFileParts& parts, const DropFileNames& names);
[[noreturn]] void FailOpen(const DropFileParts& parts, const DropFileNames& names);
[[noreturn]] void FailRead(const DropFileParts& parts, const DropFileNames& names);

// Reads the lines of one text drop file into the session, in line order.
using LineTable = void (*)(FieldReader& reader, DoorSession& session);
void ReadTextDropFile(const DropFileParts& parts, const DropFileNames& names, LineTable readLines);
// The same, but false, with nothing read and nothing said, when the file is
// not there.
bool ReadTextDropFileIfPresent(const DropFileParts& parts, const DropFileNames& names,
                               LineTable readLines);

// A number field: the number, then the rest of its line skipped.
int32_t ReadNumberLine(FieldReader& reader);

// The fourth character of a line such as "COM1:" alone, as a number: a digit
// gives its value, anything else 0, and so does a line too short to have one.
int16_t PortDigit(const ShortString& line);

}  // namespace quorvane
