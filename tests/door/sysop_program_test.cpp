// The sysop's keys in whole runs of the program: a caller from DOOR.SYS on
// COM1, the language menu waiting, the chat and the shell in between.

#include <gtest/gtest.h>

#include <string>

#include "support/door_run.h"
#include "support/drop_file_text.h"
#include "support/node_files.h"

namespace quorvane {
namespace {

using testing::DoorRun;
constexpr int64_t kSecond = host::SimulatedHost::kSecond;

// A whole run of the program for each test. Everything the sysop and the caller will do is
// scheduled before Run, which comes back when the door has ended.
class SysopProgramTest : public ::testing::Test {
 protected:
  SysopProgramTest() {
    run.sim.host().lines[0] = &line;
    testing::WriteNodeFiles(run);
    std::string doorSys = testing::LocalDoorSys("TEST USER");
    // Replaces the first 10 characters, the port and speed lines, so the text from LocalDoorSys
    // has to begin with exactly these two lines. The rest of the drop file stays as it was.
    doorSys.replace(0, std::string("COM0:\r\n0\r\n").size(), "COM1:\r\n2400\r\n");
    run.dir.Write("DOOR.SYS", doorSys);
    run.dir.Write("QUORVANE.MNU", "English,0\r\nDeutsch,0\r\n");
  }
  void Caller(std::string bytes, int64_t at) {
    // The bytes are captured by value because the event fires long after this call has returned.
    run.sim.At(at, [this, bytes] { line.Inject(bytes); });
  }
  int Run() { return run.Run({"door.cfg"}); }

  DoorRun run;
  host::MemoryLine line;
};

TEST_F(SysopProgramTest, AChatInTheMiddleOfTheMenuThenTheCallersChoice) {
  run.sim.PressExtended(host::scan::kF10, 2 * kSecond);
  Caller("hello sysop", 3 * kSecond);
  run.sim.TypeKeys("hi caller", 4 * kSecond);
  run.sim.TypeKeys("\x1B", 5 * kSecond);
  Caller("2\r", 6 * kSecond);
  EXPECT_EQ(Run(), 0);
  const std::string& sent = line.sent();
  const std::size_t chat = sent.find(" Chat Mode ");
  ASSERT_NE(chat, std::string::npos);
  EXPECT_LT(chat, sent.find("hello sysop"));
  EXPECT_LT(sent.find("hello sysop"), sent.find("hi caller"));
  // The menu came back on the caller's screen after the chat.
  EXPECT_NE(sent.find("English", sent.find("hi caller")), std::string::npos);
  EXPECT_EQ(sent.find("Security Level"), std::string::npos);
  // Bytes 10 and 11 of the record hold the choice, low byte first, so 2 is 02 00. The length is
  // given because the text contains a zero byte.
  EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP").substr(10, 2), std::string("\x02\x00", 2));
}

TEST_F(SysopProgramTest, TheCallersChoiceTypedWhileTheSysopIsInDosIsTakenAfterwards) {
  run.sim.PressExtended(host::scan::kAltD, 2 * kSecond);
  run.sim.onRunProgram = [this](const char*) {
    // Scheduled from inside the shell, 5 seconds into its 20, so the choice arrives while the door
    // is not reading.
    Caller("2\r", run.sim.now() + 5 * kSecond);
    run.sim.ProgramRunsFor(20 * kSecond);
    return true;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(line.sent().find("Your sysop has dropped to DOS....."), std::string::npos);
  EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP").substr(10, 2), std::string("\x02\x00", 2));
  // The shell opens at 2 seconds and runs for 20, so the door cannot be done before 22.
  EXPECT_GE(run.sim.now(), 22 * kSecond);
}

TEST_F(SysopProgramTest, F9EndsTheDoorWithTheRecordUntouched) {
  // Read before the run, so that the comparison covers every byte and not just the choice.
  const std::string record = run.dir.Read("NWORK/DOORS.TMP");
  run.sim.PressExtended(host::scan::kF9, 2 * kSecond);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP"), record);
  EXPECT_EQ(line.sent().find("Sorry"), std::string::npos);
}

}  // namespace
}  // namespace quorvane
