// The selector's file calls on their own, on an emulated PC: what DOS sees
// when the paths are read and a log line is written.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "door/door.h"
#include "selector/door_record.h"
#include "support/machine_in_dir.h"

namespace quorvane {
namespace {

using testing::MachineInDir;

class DoorPathsTest : public ::testing::Test {
 protected:
  DoorRecordFiles& RecordsWith(const char* configuration) {
    const char* argv[] = {"quorvane", configuration};
    door_ = std::make_unique<Door>(m.pc(), ProgramArguments::From(2, argv));
    records_ = std::make_unique<DoorRecordFiles>(door_->pc, door_->args, door_->sharedFiles,
                                                 door_->io, door_->startup);
    return *records_;
  }
  int Calls(uint8_t function) { return m.dos().callLog().Count(function); }

  MachineInDir m;
  std::unique_ptr<Door> door_;
  std::unique_ptr<DoorRecordFiles> records_;
};

TEST_F(DoorPathsTest, LineTwoIsTheBaseTakenAsItStands) {
  // Blanks and letter case kept; lines after the fifth never read.
  std::string lines = "GAP\r\n  C:\\Bbs\\Node 1 \r\nthree\r\nfour\r\n0\r\n";
  while (lines.size() < 600) lines += "more lines that are never read\r\n";
  m.dir.Write("door.cfg", lines);
  DoorRecordFiles& records = RecordsWith("door.cfg");
  records.ReadDoorPaths();
  EXPECT_EQ(records.doorRecordPath, ShortString("  C:\\Bbs\\Node 1 \\NWORK\\DOORS.TMP"));
  EXPECT_EQ(records.callersLogPath, ShortString("  C:\\Bbs\\Node 1 \\NWORK\\CALLERS.LOG"));
  EXPECT_EQ(Calls(0x3F), 1);  // the five lines are in the first 128 bytes
  EXPECT_EQ(m.dos().fileOpenMode, 0x02);
}

TEST_F(DoorPathsTest, ConfigurationReadCostsOneDosReadPer128Bytes) {
  const std::string base = "/" + std::string(250, 'b');
  m.dir.Write("door.cfg", "GAP\r\n" + base + "\r\n" + std::string(200, '3') + "\r\n\r\n0\r\n");
  DoorRecordFiles& records = RecordsWith("door.cfg");
  records.ReadDoorPaths();
  const int bytes = static_cast<int>(m.dir.Read("door.cfg").size());
  EXPECT_LE(Calls(0x3F), (bytes + 127) / 128 + 1);  // and one read that finds the end
  pc::DosCallLog& log = m.dos().callLog();
  for (int i = 0; i < log.size(); ++i) {
    if (log[i].function == 0x3F) {
      EXPECT_EQ(log[i].count, 128);
    }
  }
}

TEST_F(DoorPathsTest, LogLineCostsOneDosWrite) {
  m.dir.Write("door.cfg", "GAP\r\n.\r\n");
  m.dir.Write("NWORK/CALLERS.LOG", "Caller: A\r\n");
  DoorRecordFiles& records = RecordsWith("door.cfg");
  records.ReadDoorPaths();
  records.OpenCallersLog();
  records.AppendSelectedLanguage(42);
  records.CloseCallersLog();
  EXPECT_EQ(Calls(0x40), 1);
  EXPECT_EQ(m.dir.Read("NWORK/CALLERS.LOG"), "Caller: A\r\n    Selected Language #: 42\r\n");
}

}  // namespace
}  // namespace quorvane
