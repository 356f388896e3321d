#pragma once
// A check run in a child process of its own session whose controlling
// terminal is `controlling`, where /dev/tty names that terminal.

#include <functional>

namespace quorvane::testing {

// The child's verdicts as bits (0..254); 255 when the child could not take
// the terminal, -1 when it did not exit.
int VerdictsInOwnSession(int controlling, const std::function<int()>& verdicts);

}  // namespace quorvane::testing
