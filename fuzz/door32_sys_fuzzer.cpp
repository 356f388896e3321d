// DOOR32.SYS as the fuzz input.
#include "door/dropfiles/drop_files.h"
#include "fuzz/reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // RunReader writes the bytes to DOOR32.SYS before the reader runs, and aborts if a file stays
  // open.
  quorvane::fuzzing::RunReader({{"DOOR32.SYS", bytes}}, quorvane::ReadDoor32Sys);
  return 0;
}
