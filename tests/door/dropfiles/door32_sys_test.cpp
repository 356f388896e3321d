// DOOR32.SYS: the fields, the handed-over descriptor as the caller's line, the
// messages, and a whole remote session on that line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "door/dropfiles/drop_files.h"
#include "host/sim/memory_line.h"
#include "support/door_run.h"
#include "support/drop_file_text.h"
#include "support/node_files.h"
#include "support/startup_fixture.h"

namespace quorvane {
namespace {

using testing::StartupFixture;
using testing::TextLines;

// One string per line of the file. The change maps in the tests count these lines from 1: 1 is the
// line type, 2 the handle, 3 the speed and 10 the terminal emulation.
const std::vector<std::string> kTypical = {"2",  "7",  "38400", "Example BBS", "12", "John Doe",
                                           "JD", "50", "45",    "1",           "3"};

// Runs the DOOR32.SYS reader once, in the constructor, so a test only inspects the outcome. The
// simulated host offers descriptor 7 alone, the handle in kTypical; a test that changes the handle
// therefore asks for one the host does not have. exitCode is kReturned when the reader came back
// to its caller, and the program's exit code when it ended the door.
struct Door32Run {
  explicit Door32Run(const std::string& text) {
    fixture.dir.Write("DOOR32.SYS", text);
    fixture.session().dropFileDir = ".\\";
    fixture.sim.OfferDescriptor(7, &line);
    exitCode = fixture.Run([](Door& door) { ReadDoor32Sys(door.dropFileParts()); });
  }
  StartupFixture fixture;
  host::MemoryLine line;
  int exitCode = 0;
};

TEST(Door32SysTest, Fields) {
  const struct {
    const char* what;
    std::map<int, std::string> changes;
    int16_t comPort;
    int32_t baudRate;
    bool ansi;
    int32_t handle;
    bool telnet;
  } cases[] = {
      {"telnet socket", {}, 1, 38400, true, 7, true},
      {"serial descriptor", {{1, "1"}}, 1, 38400, true, 7, false},
      {"local", {{1, "0"}}, 0, 0, true, -1, false},
      {"unknown comm type is local", {{1, "9"}}, 0, 0, true, -1, false},
      {"no speed on a socket", {{3, "0"}}, 1, 115200, true, 7, true},
      {"ASCII", {{10, "0"}}, 1, 38400, false, 7, true},
      {"AVATAR takes ANSI too", {{10, "2"}}, 1, 38400, true, 7, true},
  };
  for (const auto& c : cases) {
    Door32Run run(TextLines(kTypical, c.changes));
    const DoorSession& s = run.fixture.session();
    EXPECT_EQ(run.exitCode, StartupFixture::kReturned) << c.what;
    EXPECT_EQ(s.comPort, c.comPort) << c.what;
    EXPECT_EQ(s.baudRate, c.baudRate) << c.what;
    EXPECT_EQ(s.ansiEnabled, c.ansi) << c.what;
    EXPECT_EQ(s.inheritedLineHandle, c.handle) << c.what;
    EXPECT_EQ(s.userName, ShortString("John Doe")) << c.what;
    EXPECT_EQ(s.securityLevel, 50) << c.what;
    EXPECT_EQ(s.minutesAllowed, 45) << c.what;
    // A local session takes over no descriptor, so there is no telnet setting to ask about.
    if (c.handle >= 0) {
      EXPECT_EQ(run.fixture.sim.lastDescriptorTelnet(), c.telnet) << c.what;
    }
  }
}

TEST(Door32SysTest, Messages) {
  StartupFixture missing;
  missing.session().dropFileDir = "c:\\bbs\\";
  // Exit code 0, and not kReturned, shows that the reader ended the door itself. The directory is
  // given in lower case, but the message names the path in capitals.
  EXPECT_EQ(missing.Run([](Door& door) { ReadDoor32Sys(door.dropFileParts()); }), 0);
  EXPECT_NE(missing.Screen().find("\xFE ERROR: C:\\BBS\\DOOR32.SYS not found!"), std::string::npos)
      << missing.Screen();

  // Text where the handle's number belongs counts as a read error of the whole file, not as a
  // handle of 0.
  Door32Run malformed(TextLines(kTypical, {{2, "seven"}}));
  EXPECT_EQ(malformed.exitCode, 0);
  EXPECT_NE(malformed.fixture.Screen().find("\xFE ERROR reading from file: .\\DOOR32.SYS!"),
            std::string::npos)
      << malformed.fixture.Screen();

  // A handle the host refuses as the caller's line is a start-up error that
  // names it; no line is attached.
  for (const char* handle : {"9", "-3"}) {
    // 9 is a plausible number that the host never offered; -3 is negative without being the
    // special -1, so it must not fall through to QUORVANE_COM1.
    Door32Run refused(TextLines(kTypical, {{2, handle}}));
    EXPECT_EQ(refused.exitCode, 0) << handle;
    EXPECT_NE(refused.fixture.Screen().find(std::string("\xFE ERROR: DOOR32.SYS handle ") + handle +
                                            " is not the caller's line: it is not open"),
              std::string::npos)
        << refused.fixture.Screen();
  }
}

// A BBS with no descriptor to pass writes handle -1 and offers a loopback
// port: QUORVANE_COM1 is then the caller's line, and without it the door says
// what handle -1 needs.
TEST(Door32SysTest, HandleMinusOneTakesTheLineOfQuorvaneCom1) {
  // Handle -1 needs the variable for a serial line and for a telnet one alike, so both types must
  // end with the same message.
  for (const char* commType : {"1", "2"}) {
    Door32Run unnamed(TextLines(kTypical, {{1, commType}, {2, "-1"}}));
    EXPECT_EQ(unnamed.exitCode, 0) << commType;
    EXPECT_NE(unnamed.fixture.Screen().find("\xFE ERROR: DOOR32.SYS handle -1 needs "
                                            "QUORVANE_COM1 (such as tcp:127.0.0.1:PORT)\n"),
              std::string::npos)
        << unnamed.fixture.Screen();
  }

  StartupFixture named;
  named.sim.SetEnv("QUORVANE_COM1", "tcp:127.0.0.1:2323");
  // Only the handle differs from kTypical, and no descriptor is offered here, so a reader that
  // tried to take one over could not succeed.
  named.dir.Write("DOOR32.SYS", TextLines(kTypical, {{2, "-1"}}));
  named.session().dropFileDir = ".\\";
  EXPECT_EQ(named.Run([](Door& door) { ReadDoor32Sys(door.dropFileParts()); }),
            StartupFixture::kReturned)
      << named.Screen();
  EXPECT_EQ(named.session().comPort, 1);
  EXPECT_EQ(named.session().baudRate, 38400);
  // The handle stays -1 although the session is remote: port 1 and the speed say that there is a
  // caller, and the line itself is reached through the COM1 setting.
  EXPECT_EQ(named.session().inheritedLineHandle, -1);
}

TEST(Door32SysTest, WholeSessionOnTheLineOfQuorvaneCom1) {
  testing::DoorRun run;
  run.dir.Write("QUORVANE.MNU", "English,0\r\nDeutsch,0\r\n");
  run.dir.Write("door.cfg", testing::DoorConfig("DOOR32", run.dir.path()));
  run.dir.Write("DOOR32.SYS", TextLines(kTypical, {{2, "-1"}}));
  // The node's files have to be there before the run. The record starts with language 1, so the 2
  // read back at offset 10 can only come from the caller's choice.
  run.dir.Write("NWORK/DOORS.TMP", testing::DoorRecordBytes(1));
  run.dir.Write("NWORK/CALLERS.LOG", "");
  host::MemoryLine line;
  run.sim.SetEnv("QUORVANE_COM1", "tcp:127.0.0.1:2323");
  // The memory line takes the place of the first COM port, so the address in the variable is never
  // dialled.
  run.sim.host().lines[0] = &line;
  run.sim.At(5 * host::SimulatedHost::kSecond, [&line] { line.Inject("2\r"); });
  EXPECT_EQ(run.Run({"door.cfg"}), 0) << run.Text();
  EXPECT_NE(line.sent().find("Deutsch"), std::string::npos);
  EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP")[10], 2);
}

// The same session as over QUORVANE_COM1, but the line arrives as descriptor 7, named in the file.
// It also checks the log, which starts out empty, so the comparison covers its entire content and
// a second entry would show.
TEST(Door32SysTest, WholeSessionOnTheHandedOverSocket) {
  testing::DoorRun run;
  run.dir.Write("QUORVANE.MNU", "English,0\r\nDeutsch,0\r\n");
  run.dir.Write("door.cfg", testing::DoorConfig("DOOR32", run.dir.path()));
  run.dir.Write("DOOR32.SYS", TextLines(kTypical));
  run.dir.Write("NWORK/DOORS.TMP", testing::DoorRecordBytes(1));
  run.dir.Write("NWORK/CALLERS.LOG", "");
  host::MemoryLine line;
  run.sim.OfferDescriptor(7, &line);
  // The choice comes from the caller's side of the line, so a record holding 2 proves that input
  // as well as output passes through the descriptor.
  run.sim.At(5 * host::SimulatedHost::kSecond, [&line] { line.Inject("2\r"); });
  EXPECT_EQ(run.Run({"door.cfg"}), 0) << run.Text();
  EXPECT_NE(line.sent().find("Deutsch"), std::string::npos);
  EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP")[10], 2);
  EXPECT_EQ(run.dir.Read("NWORK/CALLERS.LOG"), "    Selected Language #: 2\r\n");
  EXPECT_TRUE(line.dtr());  // DTR stays raised when the door hands the line back
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

TEST(ReadOnlyDropFileTest, IsReadRatherThanReportedMissing) {
  // The BBS wrote its drop file read-only: a text drop file is read all the
  // same, and so is a record file, opened for reading when read/write is refused.
  testing::StartupFixture text;
  // Type 0 makes the session local, so no descriptor is needed and the file's mode is the one
  // thing under test. The file is written before its mode changes, as it could not be filled
  // afterwards.
  text.dir.Write("DOOR32.SYS", testing::TextLines(kTypical, {{1, "0"}}));
  ::chmod((text.dir / "DOOR32.SYS").c_str(), 0444);
  text.session().dropFileDir = ".\\";
  EXPECT_EQ(text.Run([](Door& door) { ReadDoor32Sys(door.dropFileParts()); }),
            testing::StartupFixture::kReturned)
      << text.Screen();
  EXPECT_EQ(text.session().userName, ShortString("John Doe"));

  testing::StartupFixture record;
  record.dir.Write("PCBOARD.SYS", testing::PcboardSys());
  // USERS keeps its normal mode; only PCBOARD.SYS is made read-only, so this covers the fall-back
  // for that one file.
  record.dir.Write("USERS", testing::UsersFile({10}));
  ::chmod((record.dir / "PCBOARD.SYS").c_str(), 0444);
  record.session().dropFileDir = ".\\";
  EXPECT_EQ(record.Run([](Door& door) { ReadPcboardSys(door.dropFileParts()); }),
            testing::StartupFixture::kReturned)
      << record.Screen();
  EXPECT_EQ(record.session().securityLevel, 10);
}

}  // namespace
}  // namespace quorvane
