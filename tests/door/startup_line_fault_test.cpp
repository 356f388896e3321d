// A remote caller's line that the host cannot bring up ends the start-up with
// the reason on the local screen; a local session does not need its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/drop_file_text.h"
#include "support/node_files.h"

namespace quorvane {
namespace {

// A line that refuses to open and gives a fixed reason, which the start-up is expected to show
// word for word after its own error prefix.
class UnusableLine : public host::MemoryLine {
 public:
  bool Open() override { return false; }
  const char* Failure() const override { return "COM1: cannot open /dev/ttyS0: No such device"; }
};

TEST(StartupLineFaultTest, RemoteSessionEndsWithTheReason) {
  testing::DoorRun run;
  testing::WriteNodeFiles(run);
  run.dir.Write("DOOR.SYS", testing::TextLines({"COM1:", "2400", "8",        "1", "Y",  "Y", "Y",
                                                "Y",     "1",    "JOHN DOE", "",  "",   "",  "",
                                                "10",    "",     "",         "",  "60", "GR"}));
  // With a menu in place, a start-up that wrongly went on would show "English", so its absence
  // below proves that the door ended first.
  run.dir.Write("QUORVANE.MNU", "English,0\r\n");
  UnusableLine line;
  run.sim.host().lines[0] = &line;
  EXPECT_EQ(run.Run({"door.cfg"}), 0);
  EXPECT_TRUE(run.ScreenContains("\xFE ERROR: COM1: cannot open /dev/ttyS0: No such device"))
      << run.Text();
  EXPECT_FALSE(run.ScreenContains("English"));
  EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP"), testing::DoorRecordBytes(1));
  EXPECT_TRUE(line.sent().empty());
}

// A line that waits for its caller before it comes up, as a listening socket
// does; what the sysop saw meanwhile is kept.
class WaitingLine : public host::MemoryLine {
 public:
  explicit WaitingLine(testing::DoorRun& run) : run_(run) {}
  // The notice is written first and the rows are copied at once, since the session's own screen
  // replaces them later. Only then does the base class open the line, so the start-up goes on as
  // with an ordinary one.
  bool Open() override {
    NoteWaiting("Waiting for a caller on 127.0.0.1:2323");
    rowsWhileWaiting = {run_.Row(1), run_.Row(2)};
    return MemoryLine::Open();
  }
  std::vector<std::string> rowsWhileWaiting;

 private:
  // Held by reference, so the run must outlive the line; the test declares the run first for that
  // reason.
  testing::DoorRun& run_;
};

TEST(StartupLineFaultTest, ALineThatWaitsForItsCallerShowsTheWait) {
  for (const bool attached : {true, false}) {
    SCOPED_TRACE(attached ? "on the local screen" : "headless");
    testing::DoorRun run;
    run.sim.SetAttached(attached);
    testing::WriteNodeFiles(run);
    // The locked speed puts a notice on row 1, which lets the test see that the waiting text goes
    // below it and does not overwrite it.
    run.dir.Write("door.cfg", testing::DoorConfig("GAP", run.dir.path(), "38400"));
    run.dir.Write("DOOR.SYS", testing::TextLines({"COM1:", "2400", "8",        "1", "Y",  "Y", "Y",
                                                  "Y",     "1",    "JOHN DOE", "",  "",   "",  "",
                                                  "10",    "",     "",         "",  "60", "GR"}));
    run.dir.Write("QUORVANE.MNU", "English,0\r\n");
    WaitingLine line(run);
    run.sim.host().lines[0] = &line;
    // The caller picks the first menu entry after five seconds; byte 10 of the door record then
    // holds 1.
    run.sim.At(5 * host::SimulatedHost::kSecond, [&line] { line.Inject("1\r"); });
    EXPECT_EQ(run.Run({"door.cfg"}), 0) << run.Text();
    // Stops the test if Open was never called, as the two rows read next would not exist.
    ASSERT_EQ(line.rowsWhileWaiting.size(), 2u);
    // A search that may only match at position 0 is a test for a prefix, so the blanks that fill
    // the row do not matter.
    EXPECT_EQ(line.rowsWhileWaiting[0].rfind("\xFE Serial port locked at: 38400", 0), 0u);
    EXPECT_EQ(line.rowsWhileWaiting[1].rfind("Waiting for a caller on 127.0.0.1:2323", 0), 0u);
    const auto& reports = run.sim.reports();
    // With a local screen the notice appears only there; headless it is also reported, and exactly
    // once.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "Waiting for a caller on 127.0.0.1:2323"),
              attached ? 0 : 1);
    EXPECT_FALSE(run.ScreenContains("Waiting for a caller"));  // the session's screen took over
    EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP")[10], 1);
  }
}

TEST(StartupLineFaultTest, LocalSessionGoesOnWithoutItsLine) {
  testing::DoorRun run;
  testing::WriteNodeFiles(run);
  // TRIBBS.SYS names COM1 with speed 0: a local session that still opens its port.
  run.dir.Write("door.cfg", testing::DoorConfig("TRIBBS", run.dir.path()));
  run.dir.Write("TRIBBS.SYS", testing::TextLines({"1", "JOHN DOE", "", "10", "", "Y", "60", "", "",
                                                  "", "0", "1", "0"}));
  run.dir.Write("QUORVANE.MNU", "English,0\r\n");
  UnusableLine line;
  run.sim.host().lines[0] = &line;
  // The choice is typed at the local keyboard, because the line cannot deliver anything.
  run.sim.TypeKeys("1\r", 5 * host::SimulatedHost::kSecond);
  EXPECT_EQ(run.Run({"door.cfg"}), 0) << run.Text();
  EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP")[10], 1);
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(StartupIrqTest, CallerOnANonstandardIrqIsHeard) {
  // On a PC, IRQ 5 belongs to the first interrupt controller and IRQ 10 to the second, so both
  // ways of enabling and acknowledging an interrupt are exercised.
  for (const char* irq : {"5", "10"}) {
    testing::DoorRun run;
    testing::WriteNodeFiles(run);
    run.dir.Write("DOOR.SYS", testing::TextLines({"COM2:", "2400", "8",        "1", "Y",  "Y", "Y",
                                                  "Y",     "1",    "JOHN DOE", "",  "",   "",  "",
                                                  "10",    "",     "",         "",  "60", "GR"}));
    run.dir.Write("QUORVANE.MNU", "English,0\r\nDeutsch,0\r\n");
    host::MemoryLine line;
    // The host's lines count from 0, so COM2 of the drop file is entry 1.
    run.sim.host().lines[1] = &line;
    // The caller picks the second entry, so a 2 in the record must come from a byte that was
    // received, and not from a choice of the first entry.
    run.sim.At(5 * host::SimulatedHost::kSecond, [&line] { line.Inject("2\r"); });
    EXPECT_EQ(run.Run({"door.cfg", irq}), 0) << irq << "\n" << run.Text();
    EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP")[10], 2) << irq;
  }
}

}  // namespace
}  // namespace quorvane
