// Quorvane on Linux: the door on the emulated PC, wired to this machine.
#include <clocale>

#include "host/linux/linux_host.h"
#include "selector/program.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  quorvane::host::LinuxHost linuxHost;

  // --- Caller lines: the one place where they are attached. ---
  // COM1..COM4 get the host line that QUORVANE_COM<n> names, once the line
  // factory is in: for each n, linuxHost.AttachLine(n, line) with the line
  // kept alive until RunProgram has returned. Until then lines[] stay empty.

  const int exitCode = quorvane::RunProgram(linuxHost.host(), argc, argv);
  linuxHost.Close();
  return exitCode;
}
