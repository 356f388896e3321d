/*
 * Both functions leave by throwing a ProgramHalt; only RuntimeError sets runtimeErrorPlace.
 */
#include "halt/program_halt.h"

namespace quorvane {

void Halt(int exitCode, const char* reason) {
  throw ProgramHalt{exitCode, nullptr, reason};
}

void RuntimeError(int code, const char* place) {
  throw ProgramHalt{code, place};
}

}  // namespace quorvane
