#include "support/sysop_session_fixture.h"

#include "runtime/program_halt.h"

namespace quorvane::testing {

SysopSessionFixture::SysopSessionFixture(host::TimeOfDay start) : sim(start) {
  machine = std::make_unique<pc::Machine>(sim.host());
  door = std::make_unique<Door>(machine->pc(), ProgramArguments{});
  door->session.userName = "Test Caller";
  door->session.programName = "Quorvane";
}

SysopSessionFixture::~SysopSessionFixture() = default;

// What StartSession leaves for a local caller, without a configuration file:
// the exit handler, the session clock, the screen and the status rows.
void SysopSessionFixture::Start() {
  Run([this] {
    door->InstallExitHandler();
    const host::TimeOfDay now = door->console.TimeOfDay();
    door->session.sessionStart = {now.hour, now.minute, now.second};
    LocalConsole& console = door->console;
    console.SetSnowFreeAccess(false);
    console.SetTextAttribute(0x07);
    console.ClearWindow();
    console.SetWindow(1, 1, 80, 23);
    door->statusLine.UpdateStatusLine(true);
  });
}

int SysopSessionFixture::Run(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramHalt& halt) {
    machine->pc().StopTakingRequests();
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

const uint8_t* SysopSessionFixture::Video() const {
  return machine->pc().memory().At(door->session.videoSegment, 0);
}

uint8_t* SysopSessionFixture::Video() {
  return machine->pc().memory().At(door->session.videoSegment, 0);
}

uint8_t SysopSessionFixture::CharacterAt(int column, int row) const {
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
  std::string text;
  for (int row = 1; row <= 25; ++row) {
    std::string line = Row(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + '\n';
  }
  return text;
}

}  // namespace quorvane::testing
