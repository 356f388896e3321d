/*
 * Ends the program by throwing ProgramHalt, so neither call returns; Halt passes a null place.
 */
#include "runtime/program_halt.h"

namespace quorvane {

void Halt(int exitCode) {
  throw ProgramHalt{exitCode, nullptr};
}

void RuntimeError(int code, const char* place) {
  throw ProgramHalt{code, place};
}

}  // namespace quorvane
