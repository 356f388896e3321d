// DORINFO<n>.DEF of a BBS that names the file by its node: DORINFO1.DEF
// first, as designed; else the one node file there is; of several, the one
// QUORVANE_NODE names, and without it a message that lists them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/dropfiles/drop_files.h"
#include "support/door_run.h"
#include "support/drop_file_text.h"
#include "support/node_files.h"
#include "support/startup_fixture.h"

namespace quorvane {
namespace {

using testing::StartupFixture;
using testing::TextLines;

// A local caller's DORINFO file whose first name tells which file was read.
std::string Dorinfo(const std::string& firstName) {
  return TextLines({"MY BBS", "SYSOP", "NAME", "COM0", "0 BAUD,N,8,1", "0", firstName, "DOE",
                    "SOMEWHERE, ST", "1", "50", "45"});
}

struct Case {
  const char* what;
  std::vector<std::string> files;  // each holds a DORINFO file named as itself
  const char* node;                // QUORVANE_NODE, or nullptr for unset
  std::string read;                // the file read, or empty when the door ended
  std::string message;             // what the door ended with then, in UTF-8
};

TEST(DorinfoNodesTest, WhichFileIsRead) {
  const char* dir = "C:\\NODE2\\";
  const Case cases[] = {
      {"DORINFO1.DEF alone", {"DORINFO1.DEF"}, nullptr, "DORINFO1.DEF", ""},
      {"DORINFO1.DEF first", {"DORINFO2.DEF", "DORINFO1.DEF"}, nullptr, "DORINFO1.DEF", ""},
      {"node 2's alone", {"DORINFO2.DEF"}, nullptr, "DORINFO2.DEF", ""},
      {"node 10's in lower case", {"dorinfo0.def"}, nullptr, "dorinfo0.def", ""},
      {"node 11's is A", {"DORINFOA.DEF"}, nullptr, "DORINFOA.DEF", ""},
      {"none", {"DOOR.SYS"}, nullptr, "", "\xE2\x96\xA0 ERROR: C:\\NODE2\\DORINFO1.DEF not found!"},
      {"several",
       {"DORINFO3.DEF", "DORINFO2.DEF", "DORINFOB.DEF"},
       nullptr,
       "",
       "\xE2\x96\xA0 ERROR: C:\\NODE2\\DORINFO1.DEF not found! The directory holds DORINFO2.DEF, "
       "DORINFO3.DEF, DORINFOB.DEF: name the node, as in QUORVANE_NODE=2"},
      {"the node named", {"DORINFO1.DEF", "DORINFO3.DEF"}, "3", "DORINFO3.DEF", ""},
      {"node 12 named", {"DORINFO2.DEF", "DORINFOB.DEF"}, "12", "DORINFOB.DEF", ""},
      {"the node named has none",
       {"DORINFO1.DEF", "DORINFO2.DEF"},
       "4",
       "",
       "\xE2\x96\xA0 ERROR: C:\\NODE2\\DORINFO4.DEF not found!"},
      {"a node of letters",
       {"DORINFO1.DEF"},
       "two",
       "",
       "\xE2\x96\xA0 ERROR: QUORVANE_NODE=two names no node (1 to 36)!"},
      {"node 0",
       {"DORINFO1.DEF"},
       "0",
       "",
       "\xE2\x96\xA0 ERROR: QUORVANE_NODE=0 names no node (1 to 36)!"},
      {"node 37",
       {"DORINFO1.DEF"},
       "37",
       "",
       "\xE2\x96\xA0 ERROR: QUORVANE_NODE=37 names no node (1 to 36)!"},
      {"empty",
       {"DORINFO1.DEF"},
       "",
       "",
       "\xE2\x96\xA0 ERROR: QUORVANE_NODE= names no node (1 to 36)!"},
  };
  for (const Case& c : cases) {
    StartupFixture fixture;
    fixture.sim.SetEnv("QUORVANE_DRIVE_C", fixture.dir.path());
    fixture.sim.SetStandardErrorIsTerminal(false);  // the message in reports() too
    if (c.node) fixture.sim.SetEnv("QUORVANE_NODE", c.node);
    for (const std::string& name : c.files) fixture.dir.Write("NODE2/" + name, Dorinfo(name));
    fixture.session().dropFileDir = dir;
    const int exitCode = fixture.Run([](Door& door) { ReadDorinfo1Def(door.dropFileParts()); });
    if (!c.read.empty()) {
      EXPECT_EQ(exitCode, StartupFixture::kReturned) << c.what << "\n" << fixture.Screen();
      EXPECT_EQ(fixture.session().userName.str(), c.read + " DOE") << c.what;
      EXPECT_TRUE(fixture.sim.reports().empty()) << c.what;
    } else {
      EXPECT_EQ(exitCode, 0) << c.what;
      // The message; for a file not found, then where on this machine it was looked for.
      const bool notFound = c.message.ends_with(" not found!");
      ASSERT_EQ(fixture.sim.reports().size(), notFound ? 2u : 1u) << c.what;
      EXPECT_EQ(fixture.sim.reports()[0], c.message) << c.what;
      if (notFound) {
        EXPECT_NE(fixture.sim.reports()[1].find(" was looked for at " + fixture.dir.path()),
                  std::string::npos)
            << c.what;
      }
    }
  }
}

TEST(DorinfoNodesTest, ANodeFilesFailuresNameIt) {
  StartupFixture fixture;
  fixture.sim.SetEnv("QUORVANE_DRIVE_C", fixture.dir.path());
  fixture.dir.Write("BBS/DORINFO2.DEF", TextLines({"MY BBS", "SYSOP", "NAME", "COM2", "FAST"}));
  fixture.session().dropFileDir = "C:\\BBS\\";
  EXPECT_EQ(fixture.Run([](Door& door) { ReadDorinfo1Def(door.dropFileParts()); }), 0);
  EXPECT_NE(fixture.Screen().find("\xFE ERROR reading from file: C:\\BBS\\DORINFO2.DEF\n"),
            std::string::npos)
      << fixture.Screen();
}

// Node 2 of a BBS that writes DORINFO2.DEF into the node's directory: the
// whole door runs, and the caller's choice is stored.
TEST(DorinfoNodesTest, ADropDirectoryHoldingOnlyDorinfo2Def) {
  testing::DoorRun run;
  run.dir.Write("door.cfg", testing::DoorConfig("RBBS", "NODE2"));
  run.dir.Write("NODE2/DORINFO2.DEF", Dorinfo("MARA"));
  run.dir.Write("NODE2/NWORK/DOORS.TMP", testing::DoorRecordBytes(1));
  run.dir.Write("NODE2/NWORK/CALLERS.LOG", "");
  run.dir.Write("QUORVANE.MNU", "L1,0\r\nL2,0\r\n");
  run.sim.TypeKeys("2\r", 5 * host::SimulatedHost::kSecond);
  EXPECT_EQ(run.Run({"door.cfg"}), 0) << run.Text();
  EXPECT_EQ(run.dir.Read("NODE2/NWORK/DOORS.TMP"), testing::DoorRecordBytes(2));
  EXPECT_NE(run.dir.Read("NODE2/NWORK/CALLERS.LOG").find("Selected Language #: 2"),
            std::string::npos);
}

}  // namespace
}  // namespace quorvane
