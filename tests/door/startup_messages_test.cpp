// Every start-up message, each from the whole program: two bells, the message
// on the local screen (still there after the door has ended), exit code 0.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/line/cp437.h"
#include "support/door_run.h"
#include "support/drop_file_text.h"
#include "support/node_files.h"
#include "support/vanishing_drive.h"

namespace quorvane {
namespace {

using testing::DoorConfig;
using testing::DoorRun;
using testing::TextLines;

// Runs the whole door once per start-up message and checks where the message ends up. Cases()
// lists the situations; the first two tests go through that list, and for each case they map drive
// C: to the run's directory, let `setup` write the files, run the door with `arguments` and
// compare the top row of the screen. They differ in standard error: as a terminal it gets no
// reports, otherwise the message is reported there too, in UTF-8. The remaining tests cover the
// messages that follow a good start, and a door without a terminal, where the reports carry the
// message.
struct MessageCase {
  const char* what;
  std::vector<std::string> arguments;
  std::function<void(DoorRun&)> setup;
  // In code page 437, one byte per screen column, as the screen holds it. FEh is the square that
  // the reports show as E2 96 A0 in UTF-8.
  std::string message;
  // Drive C: answers this many lookups, then is gone.
  std::optional<int> driveLookups = std::nullopt;
};

// door.cfg of `bbsType` with the drop files in C:\BBS (the run's BBS folder).
std::function<void(DoorRun&)> Config(const std::string& bbsType,
                                     std::vector<std::pair<std::string, std::string>> files = {}) {
  // Captures by value: the returned function runs after Config has returned, when its parameters
  // are gone.
  return [=](DoorRun& run) {
    // Lower case on purpose for the cases: the messages show the directory as C:\BBS, and the
    // folder made below is BBS.
    run.dir.Write("door.cfg", DoorConfig(bbsType, "c:\\bbs"));
    // Made even without files, so that in the "missing" cases the directory exists and just the
    // drop file is absent.
    run.dir.MakeDirectory("BBS");
    for (const auto& [name, text] : files) run.dir.Write("BBS/" + name, text);
  };
}

// A text file whose line `line` holds a number field with letters.
std::string BadNumberAt(int line) {
  return TextLines({"COM1:"}, {{line, "X"}});
}

// A `driveLookups` of 1 lets the door see that the file exists and then fails the open. PCBoard
// looks for both files before it opens either, so 2 fails the open of PCBOARD.SYS, and 3 lets that
// one through and fails the open of USERS.
std::vector<MessageCase> Cases() {
  const std::vector<std::string> cfg = {"door.cfg"};
  // One record, so a PCBOARD.SYS that names record 2 points past the end of USERS.
  const std::string users = testing::UsersFile({10});
  // The case with USERS missing cuts this to 10 bytes, too short to be read. That its message
  // still names USERS shows that USERS is looked for before PCBOARD.SYS is read.
  const std::string pcboard = testing::PcboardSys();
  return {
      {"no parameter",
       {},
       [](DoorRun&) {},
       "\xFE ERROR: Config file name not specified on command line!"},
      {"configuration missing",
       {"Door.Cfx"},
       [](DoorRun&) {},
       "\xFE ERROR: Unable to open file 'Door.Cfx'!"},
      {"configuration missing, its name outside ASCII: shown as typed",
       {"n\xC3\xB6.cfg"},
       [](DoorRun&) {},
       "\xFE ERROR: Unable to open file 'n\x94.cfg'!"},
      {"configuration found by a name outside ASCII",
       {"J\xC3\xB6rg/n\xC3\xB6.cfg"},
       [](DoorRun& run) {
         run.dir.Write("J\xC3\xB6rg/n\xC3\xB6.cfg", DoorConfig("GAP", "c:\\bbs", "fast"));
       },
       "\xFE Error in configuration file 'J\x94rg/n\x94.cfg'!"},
      {"configuration named in characters without a code page 437 form: opened by its bytes",
       {"\xE6\x97\xA5.cfg"},
       [](DoorRun& run) {
         run.dir.Write("\xE6\x97\xA5.cfg", DoorConfig("GAP", "c:\\bbs", "fast"));
       },
       "\xFE Error in configuration file '\xE6\x97\xA5.cfg'!"},
      {"line 5 not a number",
       {"./door.cfg"},
       [](DoorRun& run) { run.dir.Write("door.cfg", DoorConfig("GAP", "c:\\bbs", "fast")); },
       "\xFE Error in configuration file './door.cfg'!"},
      {"line 6 not a number after an empty line 5", cfg,
       [](DoorRun& run) {
         run.dir.Write("door.cfg", TextLines({"GAP", "c:\\bbs", "", "", "", "x38400"}));
       },
       "\xFE Error in configuration file 'door.cfg'!"},
      {"unknown BBS type, as typed but upper-cased", cfg, Config("Gap "),
       "\xFE Error in configuration--invalid BBS type 'GAP '!"},
      {"empty BBS type", cfg, Config(""), "\xFE Error in configuration--invalid BBS type ''!"},
      {"locked speed below zero", cfg,
       [](DoorRun& run) { run.dir.Write("door.cfg", DoorConfig("GAP", "c:\\bbs", "-1")); },
       "\xFE Error in configuration file 'door.cfg'!"},
      {"a UTF-8 byte-order mark before line 1", cfg, Config("\xEF\xBB\xBFGAP"),
       "\xFE Error in configuration file 'door.cfg'--starts with a UTF-8 byte-order mark!"},
      {"IRQ 16",
       {"door.cfg", "16"},
       Config("GAP", {{"DOOR.SYS", testing::LocalDoorSys()}}),
       "\xFE ERROR: Invalid Nonstandard IRQ!"},
      {"IRQ -1",
       {"door.cfg", "-1"},
       Config("GAP", {{"DOOR.SYS", testing::LocalDoorSys()}}),
       "\xFE ERROR: Invalid Nonstandard IRQ!"},

      {"DOOR.SYS missing", cfg, Config("GAP"), "\xFE ERROR: C:\\BBS\\DOOR.SYS not found!"},
      {"DOOR.SYS gone before the open", cfg, Config("GAP", {{"DOOR.SYS", "COM0:"}}),
       "\xFE ERROR opening file:  C:\\BBS\\DOOR.SYS!", 1},
      {"DOOR.SYS unreadable", cfg, Config("GAP", {{"DOOR.SYS", BadNumberAt(2)}}),
       "\xFE ERROR: Could not read from file: C:\\BBS\\DOOR.SYS"},

      {"DORINFO1.DEF missing", cfg, Config("RBBS"), "\xFE ERROR: C:\\BBS\\DORINFO1.DEF not found!"},
      {"DORINFO1.DEF gone before the open", cfg, Config("RBBS", {{"DORINFO1.DEF", ""}}),
       "\xFE ERROR opening file:  C:\\BBS\\DORINFO1.DEF!", 1},
      {"DORINFO1.DEF unreadable", cfg, Config("RBBS", {{"DORINFO1.DEF", BadNumberAt(5)}}),
       "\xFE ERROR reading from file: C:\\BBS\\DORINFO1.DEF"},

      {"CALLINFO.BBS missing", cfg, Config("WC"), "\xFE ERROR: C:\\BBS\\CALLINFO.BBS not found!"},
      {"CALLINFO.BBS gone before the open", cfg, Config("WC", {{"CALLINFO.BBS", ""}}),
       "\xFE ERROR opening file:  C:\\BBS\\CALLINFO.BBS!", 1},
      {"CALLINFO.BBS unreadable", cfg, Config("WC", {{"CALLINFO.BBS", BadNumberAt(4)}}),
       "\xFE ERROR reading from file: C:\\BBS\\CALLINFO.BBS!"},

      {"SFDOORS.DAT missing", cfg, Config("SF"), "\xFE ERROR: C:\\BBS\\SFDOORS.DAT not found!"},
      {"SFDOORS.DAT gone before the open", cfg, Config("SF", {{"SFDOORS.DAT", ""}}),
       "\xFE ERROR opening file:  C:\\BBS\\SFDOORS.DAT!", 1},
      {"SFDOORS.DAT unreadable", cfg, Config("SF", {{"SFDOORS.DAT", BadNumberAt(5)}}),
       "\xFE ERROR reading from file: C:\\BBS\\SFDOORS.DAT!"},

      {"CHAIN.TXT missing", cfg, Config("WWIV"), "\xFE ERROR: C:\\BBS\\CHAIN.TXT not found!"},
      {"CHAIN.TXT gone before the open", cfg, Config("wwiv", {{"CHAIN.TXT", ""}}),
       "\xFE ERROR opening file:  C:\\BBS\\CHAIN.TXT!", 1},
      {"CHAIN.TXT unreadable", cfg, Config("WWIV", {{"CHAIN.TXT", BadNumberAt(11)}}),
       "\xFE ERROR reading from file: C:\\BBS\\CHAIN.TXT!"},

      {"TRIBBS.SYS missing", cfg, Config("TRIBBS"), "\xFE ERROR: C:\\BBS\\TRIBBS.SYS not found!"},
      {"TRIBBS.SYS gone before the open", cfg, Config("TriBBS", {{"TRIBBS.SYS", ""}}),
       "\xFE ERROR opening file:  C:\\BBS\\TRIBBS.SYS!", 1},
      {"TRIBBS.SYS unreadable", cfg, Config("TRIBBS", {{"TRIBBS.SYS", BadNumberAt(4)}}),
       "\xFE ERROR reading from file: C:\\BBS\\TRIBBS.SYS!"},

      {"PCBOARD.SYS missing", cfg, Config("PCB", {{"USERS", users}}),
       "\xFE ERROR: C:\\BBS\\PCBOARD.SYS not found!"},
      {"USERS missing, before PCBOARD.SYS is opened", cfg,
       Config("PCB", {{"PCBOARD.SYS", pcboard.substr(0, 10)}}),
       "\xFE ERROR: C:\\BBS\\USERS not found!"},
      {"PCBOARD.SYS gone before the open", cfg,
       Config("PCB", {{"PCBOARD.SYS", pcboard}, {"USERS", users}}),
       "\xFE ERROR opening file:  C:\\BBS\\PCBOARD.SYS!", 2},
      {"PCBOARD.SYS of 127 bytes", cfg,
       Config("PCB", {{"PCBOARD.SYS", pcboard.substr(0, 127)}, {"USERS", users}}),
       "\xFE ERROR reading from file: C:\\BBS\\PCBOARD.SYS!"},
      {"USERS gone before the open", cfg,
       Config("PCB", {{"PCBOARD.SYS", pcboard}, {"USERS", users}}),
       "\xFE ERROR opening file:  C:\\BBS\\USERS!", 3},
      {"USERS without the caller's record", cfg,
       Config("PCB", {{"PCBOARD.SYS", testing::PcboardSys({.userRecord = 2})}, {"USERS", users}}),
       "\xFE ERROR reading from file: C:\\BBS\\USERS!"},
  };
}

TEST(StartupMessagesTest, EachMessageWithBellsOnTheLocalScreen) {
  for (const MessageCase& c : Cases()) {
    DoorRun run;
    run.sim.SetEnv("QUORVANE_DRIVE_C", run.dir.path());
    // Declared after `run`, so it is destroyed first, while the simulated host it was given still
    // exists. It stays empty for cases without a lookup count, and drive C: then remains available
    // throughout.
    std::optional<testing::VanishingDrive> drive;
    if (c.driveLookups) drive.emplace(run.sim, run.dir.path(), *c.driveLookups);
    c.setup(run);
    EXPECT_EQ(run.Run(c.arguments), 0) << c.what;
    // Compares the full 80 columns, so nothing else may stand on the message's row. The padding
    // relies on one byte per column and on a message of at most 80 bytes; a longer one would make
    // the count wrap around.
    EXPECT_EQ(run.Row(1), c.message + std::string(80 - c.message.size(), ' ')) << c.what << "\n"
                                                                               << run.Text();
    EXPECT_EQ(run.sim.beeps(), 2) << c.what;
    // Standard error counts as a terminal unless a test says otherwise, and the message must not
    // appear a second time there.
    EXPECT_TRUE(run.sim.reports().empty()) << c.what;
  }
}

std::string Utf8(const std::string& cp437) {
  // A code page 437 character takes at most 3 bytes in UTF-8, so an 80-column message needs 240
  // bytes and a terminating NUL.
  char text[1024];
  host::Cp437ToUtf8(reinterpret_cast<const uint8_t*>(cp437.data()), cp437.size(), text,
                    sizeof(text));
  return text;
}

// A launcher that gives the door a terminal nobody reads keeps its log on the
// door's standard error: each message is on the screen and there as well.
TEST(StartupMessagesTest, EachMessageAlsoOnStandardErrorApartFromTheTerminal) {
  for (const MessageCase& c : Cases()) {
    DoorRun run;
    // Set before Run, as the door's choice to report a message depends on it.
    run.sim.SetStandardErrorIsTerminal(false);
    run.sim.SetEnv("QUORVANE_DRIVE_C", run.dir.path());
    std::optional<testing::VanishingDrive> drive;
    if (c.driveLookups) drive.emplace(run.sim, run.dir.path(), *c.driveLookups);
    c.setup(run);
    EXPECT_EQ(run.Run(c.arguments), 0) << c.what;
    EXPECT_EQ(run.Row(1).substr(0, c.message.size()), c.message) << c.what;
    // A file not found: the next line says where on this machine it was looked for.
    const bool notFound = c.message.ends_with(" not found!") ||
                          c.message.starts_with("\xFE ERROR: Unable to open file");
    // An assertion that stops the test, because the reports are indexed next. "not found!" and
    // "Unable to open file" bring a second line with the place searched; "ERROR opening file", for
    // a file that vanished after it was found, brings just one.
    ASSERT_EQ(run.sim.reports().size(), notFound ? 2u : 1u) << c.what;
    EXPECT_EQ(run.sim.reports()[0], Utf8(c.message)) << c.what;
    if (notFound) {
      // Searches for the part that is the same in each case; the file name before it and the rest
      // of the path after it differ.
      EXPECT_NE(run.sim.reports()[1].find(" was looked for at " + run.dir.path()),
                std::string::npos)
          << c.what << ": " << run.sim.reports()[1];
    }
  }
}

// The selector's fatal error and the reason of a normal end take the same way.
TEST(StartupMessagesTest, FatalErrorsAndEveryEndAlsoOnStandardErrorApartFromTheTerminal) {
  DoorRun fatal;
  fatal.sim.SetStandardErrorIsTerminal(false);
  testing::WriteNodeFiles(fatal);
  EXPECT_EQ(fatal.Run({"door.cfg"}), 1);  // no menu file
  EXPECT_TRUE(fatal.ScreenContains("File Not Found - QUORVANE.MNU"));
  // The whole list is compared, so the fatal error must be reported once and with nothing beside
  // it.
  EXPECT_EQ(fatal.sim.reports(), std::vector<std::string>{"File Not Found - QUORVANE.MNU"});

  DoorRun chosen;
  chosen.sim.SetStandardErrorIsTerminal(false);
  testing::WriteNodeFiles(chosen);
  chosen.dir.Write("QUORVANE.MNU", "L1,0\r\nL2,0\r\n");
  // The keys are timed in simulated seconds, so the 5 seconds cost the test no real waiting.
  chosen.sim.TypeKeys("2\r", 5 * host::SimulatedHost::kSecond);
  EXPECT_EQ(chosen.Run({"door.cfg"}), 0);
  // A normal end leaves one report as well, with the caller's name and the choice, and exit code 0
  // where the fatal error gave 1.
  EXPECT_EQ(chosen.sim.reports(), std::vector<std::string>{"TEST USER: chose language 2"});
}

// With no terminal showing the local screen, the BBS's log gets the message.
TEST(StartupMessagesTest, HeadlessMessagesGoToTheSysopAsUtf8) {
  DoorRun run;
  // Detached, there is no screen to compare, so this test looks at the reports and exit codes
  // alone.
  run.sim.SetAttached(false);
  run.dir.Write("door.cfg", DoorConfig("QBBS", "."));
  EXPECT_EQ(run.Run({"door.cfg"}), 0);
  EXPECT_EQ(
      run.sim.reports(),
      std::vector<std::string>{"\xE2\x96\xA0 Error in configuration--invalid BBS type 'QBBS'!"});

  // The same name is shown on the screen with 94h for its second letter; the report has to give it
  // in UTF-8 again, as it was typed.
  DoorRun typed;
  typed.sim.SetAttached(false);
  EXPECT_EQ(typed.Run({"n\xC3\xB6.cfg"}), 0);
  ASSERT_EQ(typed.sim.reports().size(), 2u);
  EXPECT_EQ(typed.sim.reports()[0], "\xE2\x96\xA0 ERROR: Unable to open file 'n\xC3\xB6.cfg'!")
      << "the name as the sysop typed it";
  // rfind with position 0 matches at the start only, so this tests a prefix; the path after the
  // slash depends on the directory the test runs in.
  EXPECT_EQ(typed.sim.reports()[1].rfind("n\xC3\xB6.cfg was looked for at /", 0), 0u)
      << typed.sim.reports()[1];

  DoorRun locked;
  locked.sim.SetAttached(false);
  testing::WriteNodeFiles(locked);
  // Must follow WriteNodeFiles, whose own door.cfg it replaces with one that locks the speed at
  // 38400.
  locked.dir.Write("door.cfg", DoorConfig("GAP", locked.dir.path(), "38400"));
  EXPECT_EQ(locked.Run({"door.cfg"}), 1);  // no menu file: the selector's fatal error
  // The locked-speed line is a notice and does not end the door: start-up goes on to the selector,
  // whose missing menu file then gives the second report and exit code 1.
  EXPECT_EQ(locked.sim.reports(),
            (std::vector<std::string>{"\xE2\x96\xA0 Serial port locked at: 38400",
                                      "File Not Found - QUORVANE.MNU"}));
}

}  // namespace
}  // namespace quorvane
