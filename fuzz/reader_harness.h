#pragma once
// Runs one reader of the door's start-up on fuzz input: the input becomes the
// reader's file(s) in a scratch directory, the reader runs on a door on the
// simulated host, and the only way it may end the program is a start-up
// message (exit code 0). Anything else aborts, so the fuzzer reports it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {
struct DropFileParts;
}

namespace quorvane::fuzzing {

struct InputFile {
  const char* name;
  std::string_view bytes;
};

using Step = void (*)(const DropFileParts& parts);

// Writes one file into the scratch directory, for files that stay the same
// from input to input.
void WriteScratchFile(const char* name, std::string_view bytes);

// Writes `files` into the scratch directory (the current directory of the
// run, also the drop-file directory) and runs `step` with `arguments` as the
// command line.
void RunReader(const std::vector<InputFile>& files, Step step,
               const std::vector<std::string>& arguments = {});

}  // namespace quorvane::fuzzing

// The libFuzzer entry point, defined by each target.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
