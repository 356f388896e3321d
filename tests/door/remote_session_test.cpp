// A caller on the line: what they type reaches the menu, what the sysop's
// window shows reaches them, and a lost carrier ends the door.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "support/door_run.h"
#include "support/remote_run.h"

namespace quorvane {
namespace {

using testing::RemoteRun;

constexpr int64_t kSecond = host::SimulatedHost::kSecond;
constexpr const char* kMenu = "English,0\r\nDeutsch,0\r\nSecret,10\r\n";

// Refuses to open and gives the reason that the test expects word for word on the sysop's screen.
// It keeps the recording of MemoryLine, so sent() still shows whether the door wrote to it.
class FailingLine : public host::MemoryLine {
 public:
  bool Open() override { return false; }
  const char* Failure() const override {
    return "COM2: cannot connect to 127.0.0.1:2323: Connection refused";
  }
};

TEST(RemoteSessionTest, CallerChoosesFromTheMenuAndSeesTheSysopsWindow) {
  RemoteRun run;
  run.dir.Write("QUORVANE.MNU", kMenu);
  run.sim.At(5 * kSecond, [&run] { run.line.Inject("2\r"); });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_NE(run.CallerText().find(" 1. English"), std::string::npos) << run.CallerText();
  EXPECT_NE(run.CallerText().find("Choose Language (<ENTER> to quit): 2"), std::string::npos)
      << run.CallerText();
  // Compares the caller's screen cell by cell with the sysop's window, which catches a wrong
  // position that a search of the text would miss.
  EXPECT_EQ(run.CallerCells(), run.LocalCells()) << "caller:\n"
                                                 << run.CallerText() << "\nsysop:\n"
                                                 << run.Text();
  EXPECT_TRUE(run.line.dtr()) << "DTR stays up for the BBS";
  EXPECT_FALSE(run.line.rts());
}

TEST(RemoteSessionTest, SysopStatusRowsNeverReachTheCaller) {
  RemoteRun run;
  run.dir.Write("QUORVANE.MNU", kMenu);
  std::string statusRow;
  std::size_t sentSoFar = 0;
  run.sim.At(4 * kSecond, [&] {
    // Copied while the door is running, because the status rows are cleared when it ends. The byte
    // count taken at the same moment shows that the line was already in use, so the missing status
    // text is not just a silent line.
    statusRow = run.sim.ScreenRow(24);
    sentSoFar = run.line.sent().size();
    run.line.Inject("\r");
  });
  EXPECT_EQ(run.Run(), 0);
  while (!statusRow.empty() && statusRow.back() == ' ') statusRow.pop_back();
  ASSERT_FALSE(statusRow.empty()) << "the status row was drawn";
  EXPECT_GT(sentSoFar, 0u);
  // Ten characters are enough to recognise the row, even if later fields such as a clock had
  // changed.
  EXPECT_EQ(run.line.sent().find(statusRow.substr(0, 10)), std::string::npos) << statusRow;
}

TEST(RemoteSessionTest, LostCarrierEndsTheDoorAtItsNextWait) {
  RemoteRun run;
  run.dir.Write("QUORVANE.MNU", kMenu);
  run.sim.At(5 * kSecond, [&run] {
    // The menu has three entries, so 9 does not choose one and the selector goes on to wait again,
    // where the lost carrier is noticed.
    run.line.Inject("9\r");
    run.line.SetCarrier(false);
  });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.ScreenContains("Loss of Carrier Detected!  Returning to BBS!")) << run.Text();
  EXPECT_LT(run.sim.now(), 6 * kSecond) << "no pause before ending";
  EXPECT_NE(run.line.sent().find("Loss of Carrier Detected!  Returning to BBS!"), std::string::npos)
      << "sent to the caller's side too";
}

TEST(RemoteSessionTest, CallerWhoHangsUpAtThePromptEndsTheDoorWithinATick) {
  RemoteRun run;
  run.dir.Write("QUORVANE.MNU", kMenu);
  run.sim.At(5 * kSecond, [&run] { run.line.SetCarrier(false); });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.ScreenContains("Loss of Carrier Detected!  Returning to BBS!")) << run.Text();
  // One eighteenth of a second is about 55.6 ms, just over one timer tick of 54.9 ms, so the door
  // has to notice within a single tick.
  EXPECT_LE(run.sim.now(), 5 * kSecond + kSecond / 18);
}

// A stop from the BBS ends the door whatever it waits on, and the exit
// handler's own bytes then wait on nothing either.
TEST(RemoteSessionTest, StopEndsTheDoorWhileItsOutputIsHeldBack) {
  // Static, so the event lambda can set it without a capture and it outlives each run. It is
  // cleared before each round, since the round before left it at 1.
  static volatile std::sig_atomic_t stop = 0;
  const struct {
    const char* what;
    void (*holdBack)(host::MemoryLine& line);
  } holds[] = {
      {"an XOFF", [](host::MemoryLine& line) { line.Inject("\x13"); }},
      {"CTS off", [](host::MemoryLine& line) { line.SetClearToSend(false); }},
      {"a caller who never reads", [](host::MemoryLine& line) { line.SetAccepting(false); }},
  };
  for (const auto& hold : holds) {
    RemoteRun run;
    run.dir.Write("QUORVANE.MNU", kMenu);
    // Held back before the door starts, so its first bytes are already stuck when the stop comes
    // at four seconds.
    hold.holdBack(run.line);
    stop = 0;
    run.sim.host().stopRequested = &stop;
    run.sim.At(4 * kSecond, [] { stop = 1; });
    EXPECT_EQ(run.Run(), 0) << hold.what;
    EXPECT_LE(run.sim.now(), 4 * kSecond + kSecond / 18) << hold.what;
    // The prompt never went out, which shows that the line really was blocked; otherwise the stop
    // would only have ended an ordinary wait.
    EXPECT_EQ(run.line.sent().find("Choose Language"), std::string::npos) << hold.what;
  }
}

TEST(RemoteSessionTest, NoCarrierFromTheStart) {
  RemoteRun run;
  run.dir.Write("QUORVANE.MNU", kMenu);
  run.line.SetCarrier(false);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(run.ScreenContains("Loss of Carrier Detected!  Returning to BBS!")) << run.Text();
}

TEST(RemoteSessionTest, LineThatCannotOpenIsAStartupErrorForTheSysopOnly) {
  RemoteRun run;
  FailingLine failing;
  run.otherLine = &failing;
  run.dir.Write("QUORVANE.MNU", kMenu);
  // The arguments are the port number and the speed. The speed must not be 0, as that makes the
  // session local and the line would not be opened.
  EXPECT_EQ(run.Run(2, 19200), 0);
  EXPECT_TRUE(
      run.ScreenContains("\xFE ERROR: COM2: cannot connect to 127.0.0.1:2323: Connection refused"))
      << run.Text();
  // The error shows on the sysop's screen only: with no open line there is no caller to send it
  // to.
  EXPECT_EQ(failing.sent(), "");
  EXPECT_LT(run.sim.now(), 60 * kSecond) << "ends at once, not after send time-outs";
}

TEST(RemoteSessionTest, FloodingCallerIsTakenWithoutHarm) {
  RemoteRun run;
  run.dir.Write("QUORVANE.MNU", kMenu);
  // 204800 bytes are more than a 16-bit count can hold, and all of them wait on the line before
  // the door starts.
  const std::string flood(200 * 1024, 'x');
  run.line.Inject(flood + "\r");
  EXPECT_EQ(run.Run(), 0) << "not a number: Invalid Input!, then the inactivity end";
  EXPECT_TRUE(run.ScreenContains("Invalid Input!")) << run.Text();
  EXPECT_EQ(run.line.pendingInput(), 0u);
  // Finding the flood in one piece shows that no byte was lost and that nothing was sent in the
  // middle of the echo.
  EXPECT_NE(run.line.sent().find(flood), std::string::npos)
      << "every byte came through and was echoed";
}

TEST(RemoteSessionTest, LocalSessionSendsNothingToTheLine) {
  RemoteRun run;
  run.dir.Write("QUORVANE.MNU", kMenu);
  run.sim.TypeKeys("1\r", 5 * kSecond);
  // With the carrier down, a door that tested it would end with the loss message. Speed 0 makes
  // the session local although a line is connected to port 1.
  run.line.SetCarrier(false);
  EXPECT_EQ(run.Run(1, 0), 0);
  EXPECT_EQ(run.line.sent(), "");
  EXPECT_FALSE(run.ScreenContains("Loss of Carrier")) << "the carrier is never tested";
}

}  // namespace
}  // namespace quorvane
