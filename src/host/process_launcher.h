#pragma once
// Running the sysop's command processor on the sysop's terminal.

#include <cstdint>

namespace quorvane::host {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Runs `program` (an absolute path or a name on PATH) with no arguments and
  // waits for it to end. While it runs, `whileWaiting` is called whenever the
  // caller's line may have input, so the door keeps taking bytes; it returns
  // true once the caller, on the line when the program started, has hung up,
  // and the sysop is then told so, once, on the program's terminal. Returns
  // false when the program could not be started.
  using WaitHook = bool (*)(void* context);
  virtual bool Run(const char* program, WaitHook whileWaiting, void* context) = 0;
};

}  // namespace quorvane::host
