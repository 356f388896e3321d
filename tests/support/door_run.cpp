/*
 * Runs the program in-process with the run's directory as the current one, then lets tests search
 * the simulated screen as text. Both Run overloads end in the vector one, which also keeps the
 * result in `exitCode`.
 */
#include "support/door_run.h"

#include "selector/program.h"
#include "support/screen_rows.h"

namespace quorvane::testing {

int DoorRun::Run(std::initializer_list<std::string> arguments) {
  return Run(std::vector<std::string>(arguments));
}

int DoorRun::Run(const std::vector<std::string>& arguments) {
  ScopedCurrentDirectory inside(dir.path());
  std::vector<const char*> argv{"quorvane"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  exitCode = RunProgram(sim.host(), static_cast<int>(argv.size()), argv.data());
  return exitCode;
}

std::string DoorRun::Text() const {
  return RowsAsText([this](int row) { return Row(row); });
}

bool DoorRun::ScreenContains(const std::string& text) const {
  // The rows are joined by newlines, so text that continues on the next row matches only with the
  // newline in it.
  return Text().find(text) != std::string::npos;
}

}  // namespace quorvane::testing
