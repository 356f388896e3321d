// What the door tells the sysop's console while it runs: that a local
// session waits for its sysop, and the session's facts for `quorvane list`.
#include <gtest/gtest.h>

#include <string>

#include "support/door_run.h"
#include "support/drop_file_text.h"
#include "support/node_files.h"
#include "support/recording_console.h"
#include "support/remote_run.h"

namespace quorvane {
namespace {

using testing::RecordingConsole;
using testing::RemoteRun;

constexpr int64_t kSecond = host::SimulatedHost::kSecond;
constexpr const char* kMenu = "English,0\r\nDeutsch,0\r\n";

TEST(SysopConsoleTest, TheFactsOfARemoteCallerWaitingAtTheMenu) {
  RemoteRun run;
  RecordingConsole console;
  run.sim.host().console = &console;
  run.dir.Write("QUORVANE.MNU", kMenu);
  host::SessionFacts asked;
  // Three minutes on, the last 170 seconds of them waiting for a key.
  run.sim.At(10 * kSecond, [&] { run.line.Inject("x"); });
  run.sim.At(185 * kSecond, [&] {
    asked = console.Ask();
    run.line.Inject("\r2\r");
  });
  EXPECT_EQ(run.Run(1, 38400), 0);
  EXPECT_EQ(console.awaited, 0) << "a caller on a line needs no sysop";
  EXPECT_STRNE(asked.caller, "");
  EXPECT_STREQ(asked.bbs, "GAP");
  EXPECT_EQ(asked.comPort, 1);
  EXPECT_TRUE(asked.remote);
  EXPECT_EQ(asked.minutesOn, 3);
  EXPECT_GT(asked.minutesLeft, 0);
  EXPECT_GE(asked.secondsWaiting, 170);
  EXPECT_LE(asked.secondsWaiting, 176);
}

TEST(SysopConsoleTest, ALocalSessionWaitsForItsSysop) {
  struct Case {
    const char* what;
    int32_t baudRate;
    int awaited;
  };
  const Case cases[] = {
      {"a drop file of speed 0", 0, 1},
      {"a caller on a line", 38400, 0},
  };
  for (const Case& c : cases) {
    RemoteRun run;
    RecordingConsole console;
    run.sim.host().console = &console;
    run.dir.Write("QUORVANE.MNU", kMenu);
    host::SessionFacts asked;
    run.sim.At(kSecond, [&] { asked = console.Ask(); });
    run.sim.PressExtended(host::scan::kF9, 5 * kSecond);
    run.Run(1, c.baudRate);
    EXPECT_EQ(console.awaited, c.awaited) << c.what;
    EXPECT_EQ(asked.remote, c.baudRate != 0) << c.what;
  }

  // A local logon: before the name is asked for; nothing is used of the time yet.
  testing::DoorRun run;
  RecordingConsole console;
  run.sim.host().console = &console;
  testing::WriteNodeFiles(run);
  run.dir.Write("QUORVANE.MNU", kMenu);
  host::SessionFacts asked;
  run.sim.At(90 * kSecond, [&] { asked = console.Ask(); });
  run.sim.TypeKeys("Sam\r", 100 * kSecond);
  run.sim.PressExtended(host::scan::kF9, 105 * kSecond);
  run.Run({"door.cfg", "/L"});
  EXPECT_EQ(console.awaited, 1);
  EXPECT_FALSE(asked.remote);
  EXPECT_EQ(asked.minutesOn, 0);
  EXPECT_GE(asked.secondsWaiting, 88) << "the name prompt waits for the sysop";
  EXPECT_LE(asked.secondsWaiting, 90);
  EXPECT_STREQ(console.Ask().caller, "");  // no facts once the door has ended
}

}  // namespace
}  // namespace quorvane
