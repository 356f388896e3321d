// PCBOARD.SYS and USERS from one fuzz input: the first byte gives the length
// of PCBOARD.SYS (0-255), the bytes after it are USERS.
#include <algorithm>

#include "door/dropfiles/drop_files.h"
#include "fuzz/reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t pcboardSize = std::min<std::size_t>(data[0], rest.size());
  quorvane::fuzzing::RunReader(
      {{"PCBOARD.SYS", rest.substr(0, pcboardSize)}, {"USERS", rest.substr(pcboardSize)}},
      quorvane::ReadPcboardSys);
  return 0;
}
