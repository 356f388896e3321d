// Quorvane on Linux: the door on the emulated PC, wired to this machine.
#include <unistd.h>

#include <clocale>
#include <memory>

#include "host/linux/lines/line_factory.h"
#include "host/linux/linux_environment.h"
#include "host/linux/linux_host.h"
#include "host/linux/process/signal_events.h"
#include "host/linux/setting_checks.h"
#include "host/linux/terminal/standard_error.h"
#include "host/linux/usage.h"
#include "host/linux/viewer/viewer_command.h"
#include "selector/program.h"

// A BBS may ask the door to end from the moment it has started it: before
// main, and before the libraries' own initialisers (the pre-initialisers run
// first of all; the handlers need nothing initialised).
static void CatchStopsFromTheStart() {
  quorvane::host::SignalEvents::CatchStopsFromTheStart();
}
[[gnu::used,
  gnu::section(".preinit_array")]] static void (*const kCatchStopsFirst)() = CatchStopsFromTheStart;

int main(int argc, char** argv) {
  int exitCode = 0;
  if (quorvane::host::HandleInformationalOption(argc, argv, exitCode)) return exitCode;
  std::setlocale(LC_ALL, "");
  if (quorvane::host::viewer::IsViewerCommand(argc, argv))
    return quorvane::host::viewer::RunViewerCommand(argc, argv);
  // Before the terminal is taken: a warning stays readable above the door.
  const auto warn = quorvane::host::standard_error::WriteLine;
  quorvane::host::WarnAboutVariables(environ, warn);
  quorvane::host::WarnAboutArguments(argc, argv, warn);
  quorvane::host::WarnAboutMenuEncoding(quorvane::host::LinuxEnvironment(), warn);
  quorvane::host::LinuxHost linuxHost;

  // --- Caller lines: the one place where they are attached. ---
  // COM1..COM4 get the host line QUORVANE_COM<n> names; each comes up only
  // when the door opens its port. They live until the program has ended.
  std::unique_ptr<quorvane::host::SerialLine> lines[4];
  const quorvane::host::LineOptions options = linuxHost.lineOptions();
  for (int com = 1; com <= 4; ++com) {
    char name[] = "QUORVANE_COM0";
    name[sizeof(name) - 2] = static_cast<char>('0' + com);
    lines[com - 1] = quorvane::host::OpenHostLine(com, linuxHost.host().environment->Get(name),
                                                  *linuxHost.host().clock, options);
    linuxHost.AttachLine(com, lines[com - 1].get());
  }

  exitCode = quorvane::RunProgram(linuxHost.host(), argc, argv);
  linuxHost.Close();
  return exitCode;
}
