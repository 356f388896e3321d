/*
 * Runs the program inside the test process, with the run's own directory as the current one, and
 * reads the result back from the simulated screen.
 */
#include "support/door_run.h"

#include "selector/program.h"

namespace quorvane::testing {

int DoorRun::Run(std::initializer_list<std::string> arguments) {
  return Run(std::vector<std::string>(arguments));
}

int DoorRun::Run(const std::vector<std::string>& arguments) {
  ScopedCurrentDirectory inside(dir.path());
  // The pointers refer into `arguments`, which therefore has to stay unchanged until RunProgram
  // returns.
  std::vector<const char*> argv{"quorvane"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  exitCode = RunProgram(sim.host(), static_cast<int>(argv.size()), argv.data());
  return exitCode;
}

// A blank row still gives its newline, so line n of the text is screen row n.
std::string DoorRun::Text() const {
  std::string text;
  for (int row = 1; row <= 25; ++row) {
    std::string line = Row(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += '\n';
  }
  return text;
}

bool DoorRun::ScreenContains(const std::string& text) const {
  return Text().find(text) != std::string::npos;
}

}  // namespace quorvane::testing
