/*
 * Checks the warnings the door gives for likely slips in its setup: environment variables with its
 * prefix, arguments on its command line, and the encoding of its menu file. Each check hands its
 * warnings to a callback, one line at a time; the tests gather them in a vector and compare their
 * number and their text. The cases stand in tables that mix slips with correct input, so a check
 * that warns too readily fails as surely as one that stays silent.
 */
#include "host/linux/setting_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sim/simulated_host.h"
#include "support/temp_dir.h"

namespace quorvane::host {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

// Shapes the list like environ: NAME=value strings with a null pointer at the end. Each line is
// copied as it comes, so the callback's pointer need not outlive the call.
std::vector<std::string> WarningsFor(const std::vector<const char*>& environment) {
  std::vector<const char*> list = environment;
  list.push_back(nullptr);
  std::vector<std::string> warnings;
  WarnAboutVariables(list.data(), [&](const char* line) { warnings.emplace_back(line); });
  return warnings;
}

// A QUORVANE_ variable the door does not know gets one warning, naming the
// setting it is nearest when it is a slip away; the door's own settings, the
// build's hand-down names and other programs' variables get none.
TEST(SettingChecksTest, VariablesThatLookLikeSettings) {
  // COM5 is one character away from COM1 to COM4 alike, and COM1 is the one named; TELNET is near
  // no setting and gets the manual page instead. Where only the case is wrong, as in DRIVE_c, the
  // suggestion says so. Known names have their values checked too: CONSOLE takes OFF as well as
  // off, and an empty RECORD_INPUT passes in silence.
  const struct {
    const char* variable;
    const char* warning;  // "" for none
  } cases[] = {
      {"QUORVANE_COM1=stdio", ""},
      {"QUORVANE_COM4=", ""},
      {"QUORVANE_CHARSET=utf8", ""},
      {"QUORVANE_CONSOLE=off", ""},
      {"QUORVANE_CONSOLE=OFF", ""},
      {"QUORVANE_CONSOLE=on", ""},
      {"QUORVANE_CONSOLE_DIR=/run/q", ""},
      {"QUORVANE_DRIVE_Z=/srv", ""},
      {"QUORVANE_NODE=2", ""},
      {"QUORVANE_RECORD=/srv/bbs/recordings", ""},
      {"QUORVANE_RECORD_INPUT=1", ""},
      {"QUORVANE_RECORD_INPUT=", ""},
      {"QUORVANE_RECORD_INPUT=yes",
       "quorvane: QUORVANE_RECORD_INPUT=yes is not 1; the caller's keys are not recorded"},
      {"QUORVANE_RECORDS=/srv",
       "quorvane: QUORVANE_RECORDS is not a setting of the door and is ignored (did you mean "
       "QUORVANE_RECORD?)"},
      {"QUORVANE_NODES=2",
       "quorvane: QUORVANE_NODES is not a setting of the door and is ignored (did you mean "
       "QUORVANE_NODE?)"},
      {"QUORVANE_BINARY=/usr/bin/quorvane", ""},
      {"QUORVANE_SOURCE_DIR=/src/quorvane", ""},
      {"QUORVANE_TELNET=1",
       "quorvane: QUORVANE_TELNET is not a setting of the door and is ignored (its settings: man "
       "quorvane, ENVIRONMENT)"},
      {"HOME=/root", ""},
      {"QUORVANE_COM01=stdio",
       "quorvane: QUORVANE_COM01 is not a setting of the door and is ignored (did you mean "
       "QUORVANE_COM1?)"},
      {"QUORVANE_COM5=stdio",
       "quorvane: QUORVANE_COM5 is not a setting of the door and is ignored (did you mean "
       "QUORVANE_COM1?)"},
      {"QUORVANE_DRIVE_c=/srv",
       "quorvane: QUORVANE_DRIVE_c is not a setting of the door and is ignored (did you mean "
       "QUORVANE_DRIVE_C (the letters are capitals)?)"},
      {"QUORVANE_CHARSETS=utf8",
       "quorvane: QUORVANE_CHARSETS is not a setting of the door and is ignored (did you mean "
       "QUORVANE_CHARSET?)"},
      {"QUORVANE_CHRSET=utf8",
       "quorvane: QUORVANE_CHRSET is not a setting of the door and is ignored (did you mean "
       "QUORVANE_CHARSET?)"},
      {"QUORVANE_com1=stdio",
       "quorvane: QUORVANE_com1 is not a setting of the door and is ignored (did you mean "
       "QUORVANE_COM1 (the letters are capitals)?)"},
      {"QUORVANE_CONSOLE=no",
       "quorvane: QUORVANE_CONSOLE=no is neither on nor off; the console stays on"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> warnings = WarningsFor({c.variable});
    if (*c.warning) {
      EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.variable;
    } else {
      // The message is built only when the expectation fails, and then warnings[0] exists.
      EXPECT_TRUE(warnings.empty()) << c.variable << ": " << warnings[0];
    }
  }
  EXPECT_EQ(WarningsFor({"QUORVANE_COM01=a", "PATH=/bin", "QUORVANE_DRIVE_c=/"}).size(), 2u)
      << "one warning for each";
}

// The advice depends on the place: after the configuration file, a dashed L leaves the door with
// the drop file; in first place, it stands where the configuration file belongs, and the warning
// says that instead.
TEST(SettingChecksTest, DashLIsNotSlashL) {
  const struct {
    std::vector<const char*> argv;
    const char* warning;
  } cases[] = {
      {{"quorvane", "door.cfg", "/L"}, ""},
      {{"quorvane", "door.cfg", "4"}, ""},
      {{"quorvane", "door.cfg", "-L"},
       "quorvane: -L is not /L: a local logon is /L, with a slash; the door goes on with the "
       "drop file"},
      {{"quorvane", "door.cfg", "-l"},
       "quorvane: -l is not /L: a local logon is /L, with a slash; the door goes on with the "
       "drop file"},
      {{"quorvane", "-L"},
       "quorvane: -L is not /L: a local logon is /L, with a slash; the configuration file comes "
       "first (quorvane CONFIG-FILE /L)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    // The length goes in as argc, 3 for "quorvane door.cfg -L". Unlike a real argv, the list has
    // no null pointer after its last entry, so the check must keep to the count.
    WarnAboutArguments(static_cast<int>(c.argv.size()), c.argv.data(),
                       [&](const char* line) { warnings.emplace_back(line); });
    if (*c.warning) {
      EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.argv.back();
    } else {
      EXPECT_TRUE(warnings.empty()) << c.argv.back();
    }
  }
}

// A menu a Linux editor saved in UTF-8 is told apart from one in code page
// 437, whose accented letters are no UTF-8.
TEST(SettingChecksTest, MenuInUtf8) {
  // A hex escape runs on while hex digits follow, so the texts are split before an a or e. Bytes
  // 87 and 81 are continuation bytes with no lead byte before them, hence no UTF-8. Plain ASCII is
  // the same in both encodings and gets no warning.
  const struct {
    const char* what;
    std::string menu;
    bool warned;
  } cases[] = {
      {"ASCII only", "English,0\r\nDeutsch,0\r\n", false},
      {"code page 437",
       "Fran\x87"
       "ais,0\r\nT\x81rk\x87"
       "e,0\r\n",
       false},
      {"UTF-8",
       "Fran\xC3\xA7"
       "ais,0\r\nT\xC3\xBCrk\xC3\xA7"
       "e,0\r\n",
       true},
      {"UTF-8 with a character code page 437 lacks", "\xE6\x97\xA5\xE6\x9C\xAC,0\r\n", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    dir.Write("quorvane.mnu", c.menu);
    // The check is given no path and finds the menu in the current directory. Declared after dir,
    // this is destroyed before it.
    ScopedCurrentDirectory inside(dir.path());
    SimulatedHost sim;
    std::vector<std::string> warnings;
    WarnAboutMenuEncoding(*sim.host().environment,
                          [&](const char* line) { warnings.emplace_back(line); });
    // Ends the test on a wrong count, so warnings[0] below is there to read.
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.what;
    if (c.warned) {
      EXPECT_NE(warnings[0].find("quorvane.mnu is in UTF-8"), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find("iconv -f UTF-8 -t CP437"), std::string::npos) << warnings[0];
    }
  }
}

}  // namespace
}  // namespace quorvane::host
