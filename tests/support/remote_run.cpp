/*
 * Runs the whole program once in a temporary directory and afterwards rebuilds both ends' screens.
 * Run fills in the files the test did not write, attaches the line and calls the program. The
 * sysop's view is read from the simulated host that ran it, while the caller's view is redrawn
 * from the bytes the memory line recorded, so it is only meaningful after Run.
 */
#include "support/remote_run.h"

#include <memory>
#include <string_view>
#include <vector>

#include "console/local_console.h"
#include "door/local_ansi.h"
#include "host/line/utf8_decoder.h"
#include "pc/machine.h"
#include "selector/program.h"
#include "support/door_sys_fields.h"
#include "support/drop_file_text.h"
#include "support/screen_rows.h"

namespace quorvane::testing {
namespace {

std::string Rows(const host::SimulatedHost& screen, int last) {
  return RowsAsText([&screen](int row) { return screen.ScreenRow(row); }, last);
}

std::string Cells(const host::SimulatedHost& screen) {
  // Takes an explicit length of 3680 bytes, two per cell, so zero bytes among the cells do not end
  // the string.
  return std::string(reinterpret_cast<const char*>(screen.screen()), 23 * 80 * 2);
}

// A caller's ANSI terminal: the same interpreter on a screen of its own. A
// UTF-8 terminal draws each character it is sent in one cell, which is the
// code page 437 glyph the character stands for.
struct CallerTerminal {
  CallerTerminal(const std::string& received, bool utf8) {
    machine = std::make_unique<pc::Machine>(sim.host());
    LocalConsole console(machine->pc());
    console.SetWindow(1, 1, 80, 23);
    LocalAnsi ansi(console);
    host::Utf8Decoder decoder;
    for (const char c : received) {
      uint8_t glyphs[host::Utf8Decoder::kMaxOutput] = {static_cast<uint8_t>(c)};
      // Without UTF-8 the byte already in glyphs[0] is drawn as it is. With UTF-8 the decoder's
      // count decides, and a count of 0 draws nothing for this byte.
      const std::size_t count = utf8 ? decoder.Push(static_cast<uint8_t>(c), glyphs) : 1;
      for (std::size_t i = 0; i < count; ++i) ansi.RenderLocalChar(glyphs[i]);
    }
    machine->pc().PresentScreen();
  }
  // Declared before the machine, which is built on its host, so that the machine is destroyed
  // first.
  host::SimulatedHost sim;
  std::unique_ptr<pc::Machine> machine;
};

}  // namespace

int RemoteRun::Run(int16_t comPort, int32_t baudRate) {
  // A GAP node in dir(): the caller's port and speed come from its DOOR.SYS.
  if (!dir.Exists("door.cfg")) dir.Write("door.cfg", DoorConfig("GAP", dir.path()));
  if (!dir.Exists("DOOR.SYS")) {
    DoorSysFields doorSys{.comPort = "COM" + std::to_string(comPort) + ":",
                          .speed = std::to_string(baudRate),
                          .userName = "REMOTE CALLER",
                          .location = "",
                          .homePhone = "",
                          .dataPhone = "",
                          .password = "",
                          .timesOn = "",
                          .lastCall = "",
                          .secondsLeft = ""};
    dir.Write("DOOR.SYS", DoorSysText(doorSys));
  }
  if (!dir.Exists("NWORK/DOORS.TMP")) dir.Write("NWORK/DOORS.TMP", std::string(42, '\0'));
  if (!dir.Exists("NWORK/CALLERS.LOG")) dir.Write("NWORK/CALLERS.LOG", "");
  // COM1 is lines[0]; a port outside 1..4 attaches nothing.
  if (comPort >= 1 && comPort <= 4) sim.host().lines[comPort - 1] = otherLine ? otherLine : &line;
  // The program is given the relative name door.cfg, so the directory must be current while it
  // runs.
  ScopedCurrentDirectory inside(dir.path());
  const char* argv[] = {"quorvane", "door.cfg"};
  exitCode = RunProgram(sim.host(), 2, argv);
  return exitCode;
}

std::string RemoteRun::Text() const {
  return Rows(sim, 25);
}

bool RemoteRun::CallerUtf8() const {
  return std::string_view(line.CharsetDescription()).starts_with("UTF-8");
}

std::string RemoteRun::CallerText() const {
  // Replays from the first byte on every call, and from `line` even when otherLine was attached.
  CallerTerminal terminal(line.sent(), CallerUtf8());
  return Rows(terminal.sim, 23);
}

std::string RemoteRun::LocalCells() const {
  return Cells(sim);
}

std::string RemoteRun::CallerCells() const {
  CallerTerminal terminal(line.sent(), CallerUtf8());
  return Cells(terminal.sim);
}

}  // namespace quorvane::testing
