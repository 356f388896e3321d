// A caller who types ahead and hangs up at once (telnet closing right after
// sending, a BBS piping type-ahead and closing): the keys that came before
// the hang-up count, however late the door gets to them; the carrier loss
// takes effect once they have been read, or once the receive ring is full
// and the rest are dropped.
#include <gtest/gtest.h>

#include <string>

#include "support/remote_run.h"

namespace quorvane {
namespace {

using testing::RemoteRun;

constexpr int64_t kSecond = host::SimulatedHost::kSecond;
constexpr const char* kCarrierLost = "Loss of Carrier Detected!  Returning to BBS!";

// The read that hands over the caller's last bytes also finds the line
// closed, as a read returning data right before the end of input.
class ClosingLine : public host::MemoryLine {
 public:
  void TypeAndHangUp(const std::string& keys) {
    Inject(keys);
    closing_ = true;
  }
  std::size_t Receive(uint8_t* bytes, std::size_t room) override {
    const std::size_t got = MemoryLine::Receive(bytes, room);
    if (closing_ && pendingInput() == 0) SetCarrier(false);
    return got;
  }

 private:
  bool closing_ = false;
};

struct Case {
  const char* what;
  int64_t at;  // when the caller types and hangs up
  std::string keys;
  bool stored;
};

TEST(TypedBeforeHangUpTest, KeysBeforeTheEndOfInputCount) {
  const Case cases[] = {
      // The door is still starting (slower than the caller): all of it waits.
      {"while the door starts", 0, "N2\r", true},
      {"at the prompt", 2 * kSecond, "N2\r", true},
      {"longer than the UART's FIFO", 2 * kSecond, "N" + std::string(20, ' ') + "2\r", true},
      // The ring keeps 1023 bytes; the choice after them is dropped as designed.
      {"more than the ring holds", 0, std::string(1100, 'N') + "2\r", false},
  };
  // Long enough for the paging prompt, which "N" answers (nonstop).
  std::string menu;
  for (int entry = 1; entry <= 30; ++entry) menu += "Language " + std::to_string(entry) + ",0\r\n";
  for (const Case& c : cases) {
    RemoteRun run;
    ClosingLine line;
    run.otherLine = &line;
    run.dir.Write("QUORVANE.MNU", menu);
    if (c.at == 0)
      line.TypeAndHangUp(c.keys);
    else
      run.sim.At(c.at, [&line, &c] { line.TypeAndHangUp(c.keys); });
    EXPECT_EQ(run.Run(), 0) << c.what;
    const std::string record = run.dir.Read("NWORK/DOORS.TMP");
    EXPECT_EQ(record[10], c.stored ? 2 : 0) << c.what << "\n" << run.Text();
    EXPECT_EQ(run.ScreenContains(kCarrierLost), !c.stored) << c.what << "\n" << run.Text();
    EXPECT_LT(run.sim.now(), c.at + 60 * kSecond) << c.what << ": the hang-up still ends it";
  }
}

}  // namespace
}  // namespace quorvane
