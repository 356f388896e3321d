/*
 * Puts one door on a simulated machine with a memory line in the first port slot, filling in the
 * session fields by hand. Start does its work inside Run, so a halt during set-up is caught just
 * like one in a test body. The screen readers all go through Video to the segment named in the
 * session, so they show what is in video memory at the moment of the call.
 */
#include "support/session_fixture.h"

#include "runtime/program_halt.h"

namespace quorvane::testing {

SessionFixture::SessionFixture(host::TimeOfDay start) : sim(start) {
  sim.host().lines[0] = &line;
  machine = std::make_unique<pc::Machine>(sim.host());
  door = std::make_unique<Door>(machine->pc(), ProgramArguments{});
  door->session.userName = "Test Caller";
  door->session.programName = "Quorvane";
}

SessionFixture::~SessionFixture() = default;

void SessionFixture::Start(int32_t baudRate) {
  Run([&] {
    DoorSession& session = door->session;
    LocalConsole& console = door->console;
    door->InstallExitHandler();
    session.baudRate = baudRate;
    if (baudRate != 0) {
      session.comPort = 1;
      door->serial.OpenPort(session.comPort);
      door->serial.ConfigurePort(baudRate, 8, 0, 1);
    }
    const host::TimeOfDay now = console.TimeOfDay();
    session.sessionStart = {now.hour, now.minute, now.second};
    console.SetSnowFreeAccess(false);
    console.SetTextAttribute(0x07);
    console.ClearWindow();
    console.SetWindow(1, 1, LocalConsole::kColumns, 23);
    door->statusLine.UpdateStatusLine(true);
  });
}

void SessionFixture::Settle() {
  // The limit of 1000 rounds ends the wait even if the machine never takes the remaining input.
  for (int i = 0; i < 1000 && line.pendingInput() > 0; ++i) machine->pc().Idle();
  machine->pc().Idle();
}

int SessionFixture::Run(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramHalt& halt) {
    machine->pc().StopTakingRequests();
    // A halt that comes before InstallExitHandler gives its exit code without running EndSession.
    if (door->exitHandlerInstalled()) {
      try {
        door->startup.EndSession();
      } catch (const ProgramHalt&) {
      }
    }
    return halt.exitCode;
  }
  return kReturned;
}

const uint8_t* SessionFixture::Video() const {
  return machine->pc().memory().At(door->session.videoSegment, 0);
}

uint8_t* SessionFixture::Video() {
  return machine->pc().memory().At(door->session.videoSegment, 0);
}

uint8_t SessionFixture::CharacterAt(int column, int row) const {
  // A cell is two bytes, character first: column 3 of row 2 is at (80 + 2) * 2 = 164, its
  // attribute at 165.
  return Video()[((row - 1) * 80 + column - 1) * 2];
}

uint8_t SessionFixture::AttributeAt(int column, int row) const {
  return Video()[((row - 1) * 80 + column - 1) * 2 + 1];
}

std::string SessionFixture::Row(int row) const {
  std::string text;
  for (int column = 1; column <= 80; ++column)
    text.push_back(static_cast<char>(CharacterAt(column, row)));
  return text;
}

std::string SessionFixture::Text() const {
  std::string text;
  for (int row = 1; row <= 25; ++row) {
    std::string line = Row(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + '\n';
  }
  return text;
}

}  // namespace quorvane::testing
