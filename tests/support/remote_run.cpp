#include "support/remote_run.h"

#include <memory>

#include "console/local_console.h"
#include "door/door.h"
#include "door/local_ansi.h"
#include "pc/machine.h"
#include "runtime/program_halt.h"
#include "selector/language_menu.h"
#include "support/drop_file_text.h"
#include "support/node_files.h"

namespace quorvane::testing {
namespace {

constexpr const char* kProgramName =
    "Quorvane 1.0\xE1"
    "5";

std::string Rows(const host::SimulatedHost& screen, int last) {
  std::string text;
  for (int row = 1; row <= last; ++row) {
    std::string line = screen.ScreenRow(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + '\n';
  }
  return text;
}

std::string Cells(const host::SimulatedHost& screen) {
  return std::string(reinterpret_cast<const char*>(screen.screen()), 23 * 80 * 2);
}

// A caller's ANSI terminal: the same interpreter on a screen of its own.
struct CallerTerminal {
  explicit CallerTerminal(const std::string& received) {
    machine = std::make_unique<pc::Machine>(sim.host());
    LocalConsole console(machine->pc());
    console.SetWindow(1, 1, 80, 23);
    LocalAnsi ansi(console);
    for (const char c : received) ansi.RenderLocalChar(static_cast<uint8_t>(c));
    machine->pc().PresentScreen();
  }
  host::SimulatedHost sim;
  std::unique_ptr<pc::Machine> machine;
};

}  // namespace

int RemoteRun::Run(int16_t comPort, int32_t baudRate) {
  ScopedCurrentDirectory inside(dir.path());
  if (comPort >= 1 && comPort <= 4) sim.host().lines[comPort - 1] = otherLine ? otherLine : &line;
  // A local node for the start-up and the selector's files; the session is
  // made remote below.
  if (!dir.Exists("door.cfg")) {
    dir.Write("door.cfg", DoorConfig("GAP", dir.path()));
    dir.Write("DOOR.SYS", LocalDoorSys("TEST USER", 0));
    dir.Write("NWORK/DOORS.TMP", DoorRecordBytes(1));
    dir.Write("NWORK/CALLERS.LOG", "");
  }
  auto machine = std::make_unique<pc::Machine>(sim.host());
  const char* argv[] = {"quorvane", "door.cfg"};
  auto door = std::make_unique<Door>(machine->pc(), ProgramArguments::From(2, argv));
  ProgramHalt halt;
  try {
    door->startup.StartSession();
    door->session.comPort = comPort;
    door->session.baudRate = baudRate;
    door->serial.OpenPort(comPort);
    door->serial.ConfigurePort(baudRate, 8, 0, 1);
    if (door->session.remote()) {
      if (const char* fault = door->serial.LineFault())
        door->startup.FailStartup(ShortString("\xFE ") + fault);
    }
    door->session.programName = kProgramName;
    door->io.ClearScreen();
    door->records.ReadDoorPaths();
    door->records.ReadDoorRecord();
    LanguageMenu menu(*door);
    menu.ShowLanguageMenu();
    door->records.WriteDoorRecord();
    Halt(0);
  } catch (const ProgramHalt& stop) {
    halt = stop;
  }
  machine->pc().StopTakingRequests();
  if (door->exitHandlerInstalled()) {
    try {
      door->startup.EndSession();
    } catch (const ProgramHalt&) {
    }
  }
  machine->pc().PresentScreen();
  exitCode = halt.exitCode;
  return exitCode;
}

std::string RemoteRun::Text() const {
  return Rows(sim, 25);
}

std::string RemoteRun::CallerText() const {
  CallerTerminal terminal(line.sent());
  return Rows(terminal.sim, 23);
}

std::string RemoteRun::LocalCells() const {
  return Cells(sim);
}

std::string RemoteRun::CallerCells() const {
  CallerTerminal terminal(line.sent());
  return Cells(terminal.sim);
}

}  // namespace quorvane::testing
