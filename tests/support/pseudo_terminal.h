#pragma once
// A pseudo-terminal for tests of the Linux terminal code: the door's side
// (the slave, what ncurses drives) and the sysop's side (the master, where
// the output arrives and typed keys are written).

#include <string>
#include <string_view>

namespace quorvane::testing {

class PseudoTerminal {
 public:
  PseudoTerminal(int columns = 80, int rows = 25);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int slave() const { return slave_; }
  int master() const { return master_; }
  void Resize(int columns, int rows);
  // What the sysop types.
  void Type(std::string_view bytes);
  // Reads the output until it holds `text` (true) or a generous time passed;
  // all output read so far stays in output().
  bool WaitForOutput(std::string_view text);
  // Everything since the last Take (or the start).
  std::string TakeOutput();
  const std::string& output() const { return output_; }

 private:
  bool ReadSome(int timeoutMillis);

  int master_ = -1;
  int slave_ = -1;
  std::string output_;
};

}  // namespace quorvane::testing
