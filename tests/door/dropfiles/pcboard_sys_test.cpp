// PCBOARD.SYS and the caller's record in USERS.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "door/dropfiles/drop_files.h"
#include "support/drop_file_text.h"
#include "support/startup_fixture.h"

namespace quorvane {
namespace {

using testing::PcboardFields;
using testing::PcboardSys;
using testing::StartupFixture;
using testing::UsersFile;

// Runs ReadPcboardSys on a PCBOARD.SYS and a USERS file written into a fresh fixture directory. A
// PcboardRun does its work in the constructor: it writes both files, points the session at them
// and runs the reader, so a test just looks at the exit code, the session and the screen.
// PCBOARD.SYS gives port, speed, name, graphics and minutes, and the number of the USERS record
// that holds the security level. Files that cannot be read end the door with exit code 0 and a
// message that names the file.
struct PcboardRun {
  StartupFixture fixture;
  int exitCode = 0;

  PcboardRun(const std::string& pcboard, const std::string& users) {
    fixture.dir.Write("PCBOARD.SYS", pcboard);
    fixture.dir.Write("USERS", users);
    // Messages show this directory directly before the file name, as in .\USERS, so it carries its
    // own trailing backslash.
    fixture.session().dropFileDir = ".\\";
    exitCode = fixture.Run([](Door& door) { ReadPcboardSys(door.dropFileParts()); });
  }
  // The newline is part of the search, so a message with more text after it on its row does not
  // match.
  bool Shows(const std::string& message) {
    return fixture.Screen().find(message + "\n") != std::string::npos;
  }
};

TEST(PcboardSysTest, Fields) {
  struct Case {
    const char* what;
    PcboardFields fields;
    // The port is the byte less '0' (30h) with no range check: a blank, 20h, gives 20h - 30h =
    // -16.
    int16_t comPort;
    int32_t baudRate;
    std::string userName;
    bool ansiEnabled;
  };
  const std::vector<Case> cases = {
      {"typical", {}, 1, 2400, "JOHN DOE", true},
      {"speed of two blanks and 300", {.speed = "  300"}, 1, 300, "JOHN DOE", true},
      {"speed padded after", {.speed = "9600 "}, 1, 9600, "JOHN DOE", true},
      {"speed of letters is local", {.speed = "LOCAL"}, 1, 0, "JOHN DOE", true},
      {"port 0", {.comPort = '0'}, 0, 2400, "JOHN DOE", true},
      {"port byte 20h", {.comPort = ' '}, -16, 2400, "JOHN DOE", true},
      {"graphics small y", {.graphics = 'y'}, 1, 2400, "JOHN DOE", false},
      {"graphics N", {.graphics = 'N'}, 1, 2400, "JOHN DOE", false},
      {"name with blanks before", {.name = "   JOHN DOE"}, 1, 2400, "JOHN DOE", true},
      {"a full name field", {.name = std::string(25, 'Z')}, 1, 2400, std::string(25, 'Z'), true},
      {"blanks only", {.name = ""}, 1, 2400, "", true},
  };
  for (const Case& c : cases) {
    PcboardRun run(PcboardSys(c.fields), UsersFile({10}));
    // Stops at the first case whose reader ended the door, since the session fields would then say
    // nothing about the parsing.
    ASSERT_EQ(run.exitCode, StartupFixture::kReturned) << c.what << run.fixture.Screen();
    const DoorSession& s = run.fixture.session();
    EXPECT_EQ(s.comPort, c.comPort) << c.what;
    EXPECT_EQ(s.baudRate, c.baudRate) << c.what;
    EXPECT_EQ(s.userName.str(), c.userName) << c.what;
    EXPECT_EQ(s.ansiEnabled, c.ansiEnabled) << c.what;
    EXPECT_EQ(s.securityLevel, 10) << c.what;
    EXPECT_EQ(s.minutesAllowed, 45) << c.what;
  }
}

TEST(PcboardSysTest, TheCallersUsersRecord) {
  struct Case {
    int record;
    // 255 must come out as 255: a level byte read as signed would give -1.
    int16_t securityLevel;
  };
  const std::vector<int> levels = {10, 255, 0, 77};
  // Records count from 1, so record 2 takes levels[1], 255, and record 4 takes levels[3], 77.
  for (const Case& c : std::vector<Case>{{1, 10}, {2, 255}, {4, 77}}) {
    PcboardRun run(PcboardSys({.userRecord = c.record}), UsersFile(levels));
    EXPECT_EQ(run.exitCode, StartupFixture::kReturned) << c.record;
    EXPECT_EQ(run.fixture.session().securityLevel, c.securityLevel) << c.record;
  }
  // Bytes after the first 128 of PCBOARD.SYS are not used.
  PcboardRun longer(PcboardSys({.minutesLeft = -5}) + "trailing", UsersFile(levels));
  EXPECT_EQ(longer.exitCode, StartupFixture::kReturned);
  // The minutes are signed and a negative count is kept as it stands, not raised to 0.
  EXPECT_EQ(longer.fixture.session().minutesAllowed, -5);
}

TEST(PcboardSysTest, FilesTheBbsWroteReadOnlyAreRead) {
  for (const char* readOnly : {"PCBOARD.SYS", "USERS", "both"}) {
    SCOPED_TRACE(readOnly);
    StartupFixture fixture;
    fixture.dir.Write("PCBOARD.SYS", PcboardSys());
    fixture.dir.Write("USERS", UsersFile({10}));
    for (const char* name : {"PCBOARD.SYS", "USERS"}) {
      // The mode is changed after both files are written, because a read-only file could not be
      // written by the fixture.
      if (std::string(readOnly) == name || std::string(readOnly) == "both")
        ::chmod((fixture.dir / name).c_str(), 0444);
    }
    fixture.session().dropFileDir = ".\\";
    EXPECT_EQ(fixture.Run([](Door& door) { ReadPcboardSys(door.dropFileParts()); }),
              StartupFixture::kReturned)
        << fixture.Screen();
    EXPECT_EQ(fixture.session().userName.str(), "JOHN DOE");
    EXPECT_EQ(fixture.session().securityLevel, 10);
    // 02h is the DOS mode for reading and writing. A reader that lowers it to open a read-only
    // file has to restore it, or later opens for writing would fail.
    EXPECT_EQ(fixture.door().pc.dos().fileOpenMode, 0x02) << "the program's open mode is back";
  }
}

TEST(PcboardSysTest, RecordsThatCannotBeReadLeaveTheSessionUntouched) {
  // Two records of 400 bytes, 800 in all: cutting to 799 below leaves record 1 whole and record 2
  // one byte short.
  const std::string users = UsersFile({10, 20});
  struct Case {
    const char* what;
    std::string pcboard;
    std::string users;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"record 0", PcboardSys({.userRecord = 0}), users, "USERS!"},
      {"record -1", PcboardSys({.userRecord = -1}), users, "USERS!"},
      {"record -32768", PcboardSys({.userRecord = 0x8000}), users, "USERS!"},
      {"record past the end", PcboardSys({.userRecord = 3}), users, "USERS!"},
      {"a last record cut short", PcboardSys({.userRecord = 2}), users.substr(0, 799), "USERS!"},
      {"record 32767", PcboardSys({.userRecord = 32767}), users, "USERS!"},
      {"empty USERS", PcboardSys(), "", "USERS!"},
      {"PCBOARD.SYS of 127 bytes", PcboardSys().substr(0, 127), users, "PCBOARD.SYS!"},
      {"empty PCBOARD.SYS", "", users, "PCBOARD.SYS!"},
  };
  for (const Case& c : cases) {
    PcboardRun run(c.pcboard, c.users);
    EXPECT_EQ(run.exitCode, 0) << c.what;
    EXPECT_TRUE(run.Shows(std::string("\xFE ERROR reading from file: .\\") + c.message))
        << c.what << "\n"
        << run.fixture.Screen();
    const DoorSession& s = run.fixture.session();
    EXPECT_EQ(s.comPort, 0) << c.what;
    EXPECT_EQ(s.baudRate, 0) << c.what;
    EXPECT_EQ(s.userName.str(), "") << c.what;
    // 60 is the value the session starts with. In the USERS cases PCBOARD.SYS itself is good, so
    // the reader may store nothing from it until the USERS record has been read too.
    EXPECT_EQ(s.minutesAllowed, 60) << c.what;
  }
}

}  // namespace
}  // namespace quorvane
