#pragma once
// The whole program, from power-on to exit code: start-up, the selector's
// main flow, and the one halt at which EndSession runs exactly once, last.

#include "host/host.h"

namespace quorvane {

// Runs the door once on `host` with the command line `argv` (argv[0] is the
// program name) and returns its exit code. Every run starts from fresh state.
int RunProgram(const host::Host& host, int argc, const char* const* argv);

}  // namespace quorvane
