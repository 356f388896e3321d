// EndSession runs at every way the program ends: the status rows are gone,
// the colour is reset and the exit code is the one the way out gave.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/drop_file_text.h"
#include "support/node_files.h"
#include "support/recording_console.h"

namespace quorvane {
namespace {

using testing::DoorRun;

// Simulated time, so waits of minutes pass without real delay, and an event set for a given second
// falls at the same point of each run.
constexpr int64_t kSecond = host::SimulatedHost::kSecond;

struct WayOut {
  const char* what;
  std::function<void(DoorRun&)> setup;
  // Only the selector's fatal error gives 1; a start-up error still ends the door with 0.
  int exitCode;
  std::string shown;  // on the screen once the door has ended
  // Searched for as a substring, so an entry that starts with a colon leaves whatever stands
  // before the colon unchecked.
  std::string told;   // the last line for a headless sysop
};

// The host gets a pointer to this flag and the scheduled event raises it. It outlives each run, so
// the setup clears it first; a 1 left by an earlier test would stop the next door at once.
volatile std::sig_atomic_t stopRequested = 0;

std::vector<WayOut> WaysOut() {
  // The entries take this lambda by copy, because they are called after WaysOut has returned and
  // its locals are gone.
  const auto menu = [](DoorRun& run) {
    testing::WriteNodeFiles(run);
    run.dir.Write("QUORVANE.MNU", "English,0\r\nDeutsch,0\r\n");
  };
  return {
      {"the selector's end",
       [=](DoorRun& run) {
         menu(run);
         run.sim.TypeKeys("2\r", 2 * kSecond);
       },
       0, "2. Deutsch", "chose language 2"},
      {"the selector's fatal error", [](DoorRun& run) { testing::WriteNodeFiles(run); }, 1,
       "File Not Found - QUORVANE.MNU", "File Not Found - QUORVANE.MNU"},
      {"a start-up error",
       [](DoorRun& run) { run.dir.Write("door.cfg", testing::DoorConfig("XYZ", ".")); }, 0,
       "invalid BBS type 'XYZ'", "\u25a0 Error in configuration--invalid BBS type 'XYZ'!"},
      {"inactivity", menu, 0, "Keyboard input time has expired!",
       ": Keyboard input time has expired!"},
      {"the time limit",
       [](DoorRun& run) {
         testing::WriteNodeFiles(run);
         run.dir.Write("DOOR.SYS",
                       testing::TextLines({"COM0:", "0", "", "0"}, {{10, "JOHN"}, {19, "1"}}));
         run.dir.Write("QUORVANE.MNU", "English,0\r\n");
       },
       0, "Sorry, your time has expired!", "JOHN: Sorry, your time has expired!"},
      {"the sysop's quit key",
       [=](DoorRun& run) {
         menu(run);
         run.sim.PressExtended(host::scan::kF9, 3 * kSecond);
       },
       0, "1. English", ": ended by the sysop (F9)"},
      {"the BBS asks the door to end",
       [=](DoorRun& run) {
         menu(run);
         stopRequested = 0;
         run.sim.host().stopRequested = &stopRequested;
         run.sim.At(4 * kSecond, [] { stopRequested = 1; });
       },
       0, "1. English", ": ended by a stop signal from the BBS"},
  };
}

TEST(EndSessionTest, EveryWayOutClearsTheStatusRows) {
  for (const WayOut& way : WaysOut()) {
    DoorRun run;
    // Setup must come before Run: it writes the files the door reads and queues the keys and
    // events at their simulated times.
    way.setup(run);
    EXPECT_EQ(run.Run({"door.cfg"}), way.exitCode) << way.what;
    EXPECT_TRUE(run.ScreenContains(way.shown)) << way.what << "\n" << run.Text();
    EXPECT_EQ(run.Row(24), std::string(80, ' ')) << way.what;
    EXPECT_EQ(run.Row(25), std::string(80, ' ')) << way.what;
    // Attribute 07h at the start of row 24, together with the cursor there, shows that the rows
    // were cleared in the plain colour and that the next output starts on the first cleared row.
    EXPECT_EQ(run.sim.AttributeAt(1, 24), 0x07) << way.what;
    EXPECT_EQ(run.sim.cursorRow(), 24) << way.what;
    EXPECT_EQ(run.sim.cursorColumn(), 1) << way.what;
  }
}

// Headless, the BBS's log is where the sysop learns how each session ended.
TEST(EndSessionTest, EveryWayOutTellsAHeadlessSysopWhy) {
  for (const WayOut& way : WaysOut()) {
    DoorRun run;
    run.sim.SetAttached(false);
    way.setup(run);
    run.Run({"door.cfg"});
    // Stops here when nothing was reported, as back() on an empty vector is undefined.
    ASSERT_FALSE(run.sim.reports().empty()) << way.what;
    const std::string& last = run.sim.reports().back();
    EXPECT_NE(last.find(way.told), std::string::npos) << way.what << ": " << last;
  }
}

// An attached sysop is told the same line when the door ends, with its exit code.
TEST(EndSessionTest, EveryWayOutIsToldToTheSysopsConsole) {
  for (const WayOut& way : WaysOut()) {
    DoorRun run;
    testing::RecordingConsole console;
    run.sim.host().console = &console;
    way.setup(run);
    EXPECT_EQ(run.Run({"door.cfg"}), way.exitCode) << way.what;
    ASSERT_FALSE(console.messages.empty()) << way.what;
    EXPECT_NE(console.messages.back().find(way.told), std::string::npos)
        << way.what << ": " << console.messages.back();
    // Comparing the whole vector also checks the count: the console is told of the end once, not
    // once per layer that shuts down.
    EXPECT_EQ(console.endedWith, std::vector<int>{way.exitCode}) << way.what;
    EXPECT_EQ(console.sources, (std::vector<bool>{true, false})) << way.what;
  }
}

}  // namespace
}  // namespace quorvane
