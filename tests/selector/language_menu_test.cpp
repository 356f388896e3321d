/*
 * Runs the whole door once with a menu of three entries and chooses the first; the entry of level
 * 10 is expected as Not Available under its own number.
 */
#include <gtest/gtest.h>

#include "support/door_run.h"
#include "support/node_files.h"

namespace quorvane {
namespace {

using testing::DoorRun;

TEST(LanguageMenuTest, ListsEntriesAndEndsOnChoice) {
  DoorRun run;
  testing::WriteNodeFiles(run);
  run.dir.Write("QUORVANE.MNU", "English,0\r\nDeutsch,0\r\nSecret,10\r\n");
  run.sim.TypeKeys("1\r", 5 * host::SimulatedHost::kSecond);
  EXPECT_EQ(run.Run({"door.cfg"}), 0);
  EXPECT_TRUE(run.ScreenContains(" 1. English")) << run.Text();
  EXPECT_TRUE(run.ScreenContains(" 3. Not Available.")) << run.Text();
}

}  // namespace
}  // namespace quorvane
