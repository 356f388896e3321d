/*
 * Sets a door up by hand and runs test code against it. Start puts the session, port and screen in
 * place through Run, the same path that test bodies take, so a halt inside either ends the
 * session. The screen readers decode video memory directly and need no presenting first.
 */
#include "support/sysop_session_fixture.h"

#include "halt/program_halt.h"
#include "support/screen_rows.h"

namespace quorvane::testing {

SysopSessionFixture::SysopSessionFixture(host::TimeOfDay start) : sim(start) {
  // Attached before the machine is built on this host.
  sim.host().lines[0] = &line;
  machine = std::make_unique<pc::Machine>(sim.host());
  door = std::make_unique<Door>(machine->pc(), ProgramArguments{});
  door->session.userName = "Test Caller";
  door->session.programName = "Quorvane";
}

SysopSessionFixture::~SysopSessionFixture() = default;

// What StartSession leaves, without a configuration file: the exit handler,
// the caller's port when there is a caller, the session clock, the screen and
// the status rows.
void SysopSessionFixture::Start(int32_t baudRate) {
  Run([&] {
    DoorSession& session = door->session;
    LocalConsole& console = door->console;
    door->InstallExitHandler();
    session.baudRate = baudRate;
    // A speed of 0 leaves the port unopened, which makes the session local.
    if (baudRate != 0) {
      session.comPort = 1;
      door->serial.OpenPort(session.comPort, session.irqOverride);
      door->serial.ConfigurePort(baudRate, 8, 0, 1);
    }
    const host::TimeOfDay now = console.TimeOfDay();
    session.sessionStart = {now.hour, now.minute, now.second};
    console.SetSnowFreeAccess(false);
    console.SetTextAttribute(0x07);
    console.ClearWindow();
    console.SetWindow(1, 1, 80, 23);
    door->statusLine.UpdateStatusLine(true);
  });
}

void SysopSessionFixture::Settle() {
  // Idles until the line has no pending input, at most 1000 times so that input nobody takes
  // cannot hang the test. One more idle follows even when nothing was pending.
  for (int i = 0; i < 1000 && line.pendingInput() > 0; ++i) machine->pc().Idle();
  machine->pc().Idle();
}

int SysopSessionFixture::Run(const std::function<void()>& body) {
  try {
    machine->pc().StartTakingRequests();
    body();
  } catch (const ProgramHalt& halt) {
    machine->pc().StopTakingRequests();
    if (door->exitHandlerInstalled()) {
      // EndSession may itself halt; that second halt is swallowed so the caller gets the first
      // one's exit code.
      try {
        door->startup.EndSession();
      } catch (const ProgramHalt&) {
      }
    }
    return halt.exitCode;
  }
  return kReturned;
}

const uint8_t* SysopSessionFixture::Video() const {
  return machine->pc().memory().At(door->session.videoSegment, 0);
}

uint8_t* SysopSessionFixture::Video() {
  return machine->pc().memory().At(door->session.videoSegment, 0);
}

uint8_t SysopSessionFixture::CharacterAt(int column, int row) const {
  // Each cell is a character byte followed by its attribute, 80 cells to a row. Column 3 of row 2
  // is (80 + 2) * 2 = 164, with its attribute at 165. Nothing checks the range, so both
  // coordinates must start at 1.
  return Video()[((row - 1) * 80 + column - 1) * 2];
}

uint8_t SysopSessionFixture::AttributeAt(int column, int row) const {
  return Video()[((row - 1) * 80 + column - 1) * 2 + 1];
}

std::string SysopSessionFixture::Row(int row) const {
  std::string text;
  for (int column = 1; column <= 80; ++column)
    text.push_back(static_cast<char>(CharacterAt(column, row)));
  return text;
}

std::string SysopSessionFixture::Text() const {
  return RowsAsText([this](int row) { return Row(row); });
}

}  // namespace quorvane::testing
