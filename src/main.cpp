// Quorvane on Linux: the door on the emulated PC, wired to this machine.
#include <clocale>
#include <memory>
#include <string>

#include "host/linux/line_factory.h"
#include "host/linux/linux_host.h"
#include "host/linux/usage.h"
#include "selector/program.h"

namespace {

using quorvane::host::LinuxHost;
using quorvane::host::SerialLine;

// A descriptor the BBS hands down becomes COM<n>'s line for the PC and is
// waited on like every other line.
class HandedDownLines : public quorvane::host::LineFactory {
 public:
  explicit HandedDownLines(LinuxHost& linuxHost) : linuxHost_(linuxHost) {}
  SerialLine* OpenInheritedDescriptor(int com, int descriptor, bool telnet) override {
    SerialLine* line = lines_.OpenInheritedDescriptor(com, descriptor, telnet);
    if (line) linuxHost_.AttachLine(com, line);
    return line;
  }

 private:
  LinuxHost& linuxHost_;
  quorvane::host::InheritedLineFactory lines_;
};

}  // namespace

int main(int argc, char** argv) {
  int exitCode = 0;
  if (quorvane::host::HandleInformationalOption(argc, argv, exitCode)) return exitCode;
  std::setlocale(LC_ALL, "");

  LinuxHost linuxHost;
  // COM1..COM4 get the lines QUORVANE_COM<n> names; each comes up when the
  // door opens its port. They outlive the run.
  std::unique_ptr<SerialLine> lines[4];
  quorvane::host::LineOptions options;
  options.stopRequested = linuxHost.host().stopRequested;
  for (int com = 1; com <= 4; ++com) {
    const std::string variable = "QUORVANE_COM" + std::to_string(com);
    lines[com - 1] =
        quorvane::host::OpenHostLine(com, linuxHost.host().environment->Get(variable.c_str()), options);
    linuxHost.AttachLine(com, lines[com - 1].get());
  }
  HandedDownLines handedDown(linuxHost);
  linuxHost.SetLineFactory(&handedDown);

  exitCode = quorvane::RunProgram(linuxHost.host(), argc, argv);
  linuxHost.Close();
  return exitCode;
}
