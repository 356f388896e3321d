#pragma once
// The one way the program ends. Halt() unwinds to the top of the program, where
// the exit handler runs exactly once and the exit code is returned. It is the
// only exception the door uses.

#include <cstdint>

namespace quorvane {

struct ProgramHalt {
  int exitCode = 0;
  // Set for an unchecked I/O failure: "Runtime error <code> at <place>" is
  // reported to the sysop after the exit handler has run.
  const char* runtimeErrorPlace = nullptr;
  // Why the session ended, for the sysop's log when the door runs headless.
  const char* reason = nullptr;
};

[[noreturn]] void Halt(int exitCode, const char* reason = nullptr);

// An I/O failure that no caller checks: exit code 100 for a short read, 101 for
// a short write, otherwise the DOS error code. `place` names where it happened.
[[noreturn]] void RuntimeError(int code, const char* place);

inline constexpr int kShortReadError = 100;
inline constexpr int kShortWriteError = 101;

}  // namespace quorvane
