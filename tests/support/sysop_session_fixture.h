#pragma once
// One door on the simulated host, set up as StartSession leaves it but
// without the configuration and drop files: a test makes the session local or
// remote (a caller on a memory line at COM1), calls the door's parts directly
// with keys and caller bytes scripted at virtual times, runs them up to the
// program halt and EndSession, and reads the screen straight from video memory.

#include <functional>
#include <memory>
#include <string>

#include "door/door.h"
#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "pc/machine.h"

namespace quorvane::testing {

class SysopSessionFixture {
 public:
  static constexpr int64_t kSecond = host::SimulatedHost::kSecond;
  static constexpr int kReturned = -1;

  explicit SysopSessionFixture(host::TimeOfDay start = {10, 0, 0, 0});
  ~SysopSessionFixture();

  // The session as StartSession leaves it: with `baudRate` not 0 the caller is
  // on COM1 (the port opened and set to that speed); the screen cleared,
  // window 1-23, status rows drawn.
  void Start(int32_t baudRate = 0);
  // Lets the machine take in whatever the caller's line has for it.
  void Settle();
  // Runs `body` as the program would: a halt ends it and EndSession runs. The
  // exit code, or kReturned when the body came back.
  int Run(const std::function<void()>& body);

  // The screen as video memory holds it now; 1-based.
  std::string Row(int row) const;
  uint8_t CharacterAt(int column, int row) const;
  uint8_t AttributeAt(int column, int row) const;
  // Rows 1..25 with trailing blanks dropped, one line each.
  std::string Text() const;
  const uint8_t* Video() const;
  uint8_t* Video();

  host::SimulatedHost sim;
  host::MemoryLine line;  // COM1
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<Door> door;
};

}  // namespace quorvane::testing
