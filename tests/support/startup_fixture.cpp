/*
 * Builds a machine and a door from a command line, then lets a test run single steps against them.
 * Run turns a halt into its exit code and presents the screen either way, so a test can read what
 * a halted step left behind.
 */
#include "support/startup_fixture.h"

#include <vector>

#include "halt/program_halt.h"
#include "support/screen_rows.h"

namespace quorvane::testing {

StartupFixture::StartupFixture(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv{"quorvane"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  sim.host().lines[0] = &com1;
  machine_ = std::make_unique<pc::Machine>(sim.host());
  door_ = std::make_unique<Door>(
      machine_->pc(), ProgramArguments::From(static_cast<int>(argv.size()), argv.data()));
}

int StartupFixture::Run(const std::function<void(Door&)>& step) {
  ScopedCurrentDirectory inside(dir.path());
  int code = kReturned;
  try {
    machine_->pc().StartTakingRequests();
    step(*door_);
  } catch (const ProgramHalt& halt) {
    code = halt.exitCode;
  }
  machine_->pc().PresentScreen();
  return code;
}

int StartupFixture::StartSession() {
  const int code = Run([](Door& door) { door.startup.StartSession(); });
  // A halt before the exit handler was installed skips EndSession. The code returned stays that of
  // the first halt.
  if (code != kReturned && door_->exitHandlerInstalled()) EndSession();
  return code;
}

std::string StartupFixture::Screen() {
  machine_->pc().PresentScreen();
  return RowsAsText([this](int row) { return sim.ScreenRow(row); });
}

}  // namespace quorvane::testing
