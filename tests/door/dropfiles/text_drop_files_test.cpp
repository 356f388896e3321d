// The text drop files, format by format: a typical file as the BBS writes it,
// then the lines that matter changed one case at a time.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "door/dropfiles/drop_files.h"
#include "support/door_sys_fields.h"
#include "support/drop_file_text.h"
#include "support/startup_fixture.h"

namespace quorvane {
namespace {

using testing::StartupFixture;
using testing::TextLines;

// Runs the reader of each line-based drop file on a complete file and compares what it left in the
// session with an expected Caller. A Format ties a file name and its reader to typical lines, and
// a Case replaces some of those lines by number. ExpectCases builds the text, passes it to a
// ReaderRun and compares; ExpectReadFailure covers the other way out, where the reader ends the
// door with exit code 0 and a message. Two tests then run the six formats with file names in other
// letter case and with LF line ends, and the last one calls TrimBlanks directly.
struct Caller {
  int16_t comPort;
  int32_t baudRate;
  std::string userName;
  int16_t securityLevel;
  int16_t minutesAllowed;
  bool ansiEnabled;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print both sides of a failed
// comparison, so it has to stay in the namespace of Caller.
std::ostream& operator<<(std::ostream& out, const Caller& c) {
  return out << "COM" << c.comPort << " " << c.baudRate << " '" << c.userName << "' level "
             << c.securityLevel << " " << c.minutesAllowed << " min ansi " << c.ansiEnabled;
}

// EXPECT_EQ on callers rests on this. A field added to Caller but not compared here would go
// untested without any failure.
bool operator==(const Caller& a, const Caller& b) {
  return a.comPort == b.comPort && a.baudRate == b.baudRate && a.userName == b.userName &&
         a.securityLevel == b.securityLevel && a.minutesAllowed == b.minutesAllowed &&
         a.ansiEnabled == b.ansiEnabled;
}

struct Format {
  // Not owned: the string it points to must outlive the Format and its copies.
  const char* fileName;
  void (*reader)(const DropFileParts&);
  std::vector<std::string> typical;
};

struct Case {
  const char* what;
  // Keys are line numbers counted from 1, as in the format descriptions, while `typical` is
  // indexed from 0: key 15 replaces typical[14].
  std::map<int, std::string> changes;
  Caller expected;
};

// Runs the reader on the typical file with `changes` (or on `text` when given).
struct ReaderRun {
  StartupFixture fixture;
  int exitCode = 0;
  std::string screen;

  ReaderRun(const Format& format, const std::string& text) {
    // Drive C: becomes the fixture's directory, so C:\BBS\DOOR.SYS is BBS/DOOR.SYS inside it. The
    // mapping, the file and the session's directory must be in place before Run, which starts the
    // reader.
    fixture.sim.SetEnv("QUORVANE_DRIVE_C", fixture.dir.path());
    fixture.dir.Write(std::string("BBS/") + format.fileName, text);
    fixture.session().dropFileDir = "C:\\BBS\\";
    exitCode = fixture.Run([&](Door& door) { format.reader(door.dropFileParts()); });
    screen = fixture.Screen();
  }
  Caller caller() {
    const DoorSession& s = fixture.session();
    // Filled by position: the order must follow the fields of Caller. Level and minutes are both
    // int16_t, so swapping them would compile.
    return {s.comPort,       s.baudRate,       s.userName.str(),
            s.securityLevel, s.minutesAllowed, s.ansiEnabled};
  }
};

void ExpectCases(const Format& format, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Each case gets a fresh fixture and a fresh copy of the typical lines, so changes do not
    // carry over from one case to the next.
    ReaderRun run(format, TextLines(format.typical, c.changes));
    EXPECT_EQ(run.exitCode, StartupFixture::kReturned) << format.fileName << ": " << c.what << "\n"
                                                       << run.screen;
    EXPECT_EQ(run.caller(), c.expected) << format.fileName << ": " << c.what;
  }
}

void ExpectReadFailure(const Format& format, const std::string& text, const std::string& message,
                       const char* what) {
  ReaderRun run(format, text);
  // Exit code 0 means the reader ended the door itself; a reader that comes back gives kReturned.
  EXPECT_EQ(run.exitCode, 0) << format.fileName << ": " << what;
  EXPECT_NE(run.screen.find(message), std::string::npos) << format.fileName << ": " << what << "\n"
                                                         << run.screen;
}

// As a BBS writes it, with the page length and the expert mode after the 20 lines.
std::vector<std::string> TypicalDoorSys() {
  std::vector<std::string> lines = testing::DoorSysLines({.comPort = "COM1:",
                                                          .speed = "2400",
                                                          .location = "SOMEWHERE, ST",
                                                          .securityLevel = "50",
                                                          .timesOn = "12"});
  lines.insert(lines.end(), {"23", "Y"});
  return lines;
}

const Format kDoorSys = {"DOOR.SYS", ReadDoorSys, TypicalDoorSys()};

TEST(DoorSysTest, Fields) {
  ExpectCases(
      kDoorSys,
      {
          {"typical", {}, {1, 2400, "JOHN DOE", 50, 60, true}},
          {"COM2: at 2400", {{1, "COM2:"}, {2, "2400"}}, {2, 2400, "JOHN DOE", 50, 60, true}},
          {"COM0 with a speed is local",
           {{1, "COM0:"}, {2, "38400"}},
           {0, 0, "JOHN DOE", 50, 60, true}},
          {"COM0 leaves line 2 unread",
           {{1, "COM0"}, {2, "FAST"}},
           {0, 0, "JOHN DOE", 50, 60, true}},
          {"a line too short for a port digit", {{1, "CO"}}, {0, 0, "JOHN DOE", 50, 60, true}},
          {"a letter where the digit stands", {{1, "COMX:"}}, {0, 0, "JOHN DOE", 50, 60, true}},
          {"GR followed by a blank", {{20, "GR "}}, {1, 2400, "JOHN DOE", 50, 60, false}},
          {"NG", {{20, "NG"}}, {1, 2400, "JOHN DOE", 50, 60, false}},
          {"an empty number line takes the next line's number, later lines shift",
           {{15, ""}, {16, "77"}, {20, "30"}, {21, "GR"}},
           {1, 2400, "JOHN DOE", 77, 30, true}},
          {"control bytes before a number are skipped",
           {{15, std::string("\0\t\0 50", 6)}},
           {1, 2400, "JOHN DOE", 50, 60, true}},
          {"levels and minutes beyond 16 bits clamp (a sysop's unlimited time)",
           {{15, "65555"}, {19, "99999"}},
           {1, 2400, "JOHN DOE", 32767, 32767, true}},
          {"and so do numbers below",
           {{15, "-70000"}, {19, "-1"}},
           {1, 2400, "JOHN DOE", -32768, -1, true}},
          {"a 300-byte name keeps 255 bytes",
           {{10, std::string(300, 'N')}},
           {1, 2400, std::string(255, 'N'), 50, 60, true}},
          {"NULs are ordinary bytes of a text",
           {{10, std::string("JO\0HN", 5)}},
           {1, 2400, std::string("JO\0HN", 5), 50, 60, true}},
          {"hexadecimal numbers", {{15, "$FF"}}, {1, 2400, "JOHN DOE", 255, 60, true}},
      });
}

TEST(DoorSysTest, FilesThatEndEarly) {
  // Ten lines, so the file ends after the name. Reads past the end give empty text and 0 instead
  // of an error: level 0, no minutes, no ANSI.
  ReaderRun shortFile(kDoorSys,
                      TextLines({"COM1:", "2400", "8", "1", "Y", "Y", "Y", "Y", "1", "JOHN DOE"}));
  EXPECT_EQ(shortFile.exitCode, StartupFixture::kReturned);
  EXPECT_EQ(shortFile.caller(), (Caller{1, 2400, "JOHN DOE", 0, 0, false}));

  ReaderRun empty(kDoorSys, "");
  EXPECT_EQ(empty.exitCode, StartupFixture::kReturned);
  // The minutes are 0 and not the 60 a session starts with: the reader stores what it read even
  // when nothing was there.
  EXPECT_EQ(empty.caller(), (Caller{0, 0, "", 0, 0, false}));

  ReaderRun endMark(kDoorSys, TextLines(kDoorSys.typical, {{12, "\x1A"}}));
  EXPECT_EQ(endMark.exitCode, StartupFixture::kReturned);
  EXPECT_EQ(endMark.caller(), (Caller{1, 2400, "JOHN DOE", 0, 0, false}));
}

TEST(DoorSysTest, MalformedNumbersFailAfterTheFileIsRead) {
  const std::string message = "\xFE ERROR: Could not read from file: C:\\BBS\\DOOR.SYS";
  const std::vector<std::pair<int, std::string>> bad = {
      {4, "ABC"},         {2, "2400BAUD"}, {15, "4294967296"}, {19, "99999999999999999999"},
      {15, "2147483648"}, {19, "-"},       {15, "$"},          {15, "1.5"},
  };
  for (const auto& [line, text] : bad) {
    ExpectReadFailure(kDoorSys, TextLines(kDoorSys.typical, {{line, text}}), message, text.c_str());
  }
}

const Format kDorinfo1Def = {"DORINFO1.DEF",
                             ReadDorinfo1Def,
                             {"MY BBS", "SYSOP", "NAME", "COM2", "9600 BAUD,N,8,1", "0", "JOHN",
                              "DOE", "SOMEWHERE, ST", "1", "50", "45"}};

// The speed ends at the first blank, so "9600 BAUD,N,8,1" is 9600, but text before the digits is a
// read error. The joining blank stays when the last name is empty, hence "JOHN " with a blank at
// its end.
TEST(Dorinfo1DefTest, Fields) {
  ExpectCases(kDorinfo1Def,
              {
                  {"typical, speed followed by text", {}, {2, 9600, "JOHN DOE", 50, 45, true}},
                  {"local", {{4, "COM0"}, {5, "0 BAUD,N,8,1"}}, {0, 0, "JOHN DOE", 50, 45, true}},
                  {"graphics 2 is not ANSI", {{10, "2"}}, {2, 9600, "JOHN DOE", 50, 45, false}},
                  {"an empty last name", {{8, ""}}, {2, 9600, "JOHN ", 50, 45, true}},
              });
  ExpectReadFailure(kDorinfo1Def, TextLines(kDorinfo1Def.typical, {{5, "BAUD 9600"}}),
                    "\xFE ERROR reading from file: C:\\BBS\\DORINFO1.DEF\n", "speed after text");
}

// Most filler lines hold their own line number, so a reader that takes the wrong line yields a
// value that tells which line it took.
const Format kCallinfoBbs = {"CALLINFO.BBS", ReadCallinfoBbs, {"JOHN DOE", "3",    "SOMEWHERE, ST",
                                                               "50",       "45",   "COLOR",
                                                               "7",        "8",    "9",
                                                               "10",       "11",   "12",
                                                               "13",       "14",   "15",
                                                               "16",       "17",   "18",
                                                               "19",       "20",   "21",
                                                               "22",       "23",   "24",
                                                               "25",       "26",   "27",
                                                               "28",       "COM3", "30",
                                                               "31",       "32",   "33",
                                                               "34",       "0",    "36"}};

// A code that is empty or no number counts as 0, thus 2400, and does not end the door. The lookup
// has to check both ends of its table: -1 gives 115200 just as 7 and 12 do.
TEST(CallinfoBbsTest, SpeedCodes) {
  // Past the table: 6 is 38400 and every other code a caller at 115200.
  const std::vector<std::pair<std::string, int32_t>> codes = {
      {"0", 2400}, {"1", 300},   {"2", 1200},   {"3", 9600},    {"4", 19200},
      {"5", 0},    {"6", 38400}, {"7", 115200}, {"12", 115200}, {"-1", 115200},
      {"", 2400},  {"X", 2400},  {" 4", 19200},
  };
  for (const auto& [code, speed] : codes) {
    ReaderRun run(kCallinfoBbs, TextLines(kCallinfoBbs.typical, {{2, code}}));
    EXPECT_EQ(run.exitCode, StartupFixture::kReturned) << "code '" << code << "'";
    EXPECT_EQ(run.fixture.session().baudRate, speed) << "code '" << code << "'";
  }
}

TEST(CallinfoBbsTest, Fields) {
  ExpectCases(kCallinfoBbs,
              {
                  {"typical", {}, {3, 9600, "JOHN DOE", 50, 45, true}},
                  {"MONO", {{6, "MONO"}}, {3, 9600, "JOHN DOE", 50, 45, false}},
                  {"local port", {{29, "LOCAL"}}, {0, 9600, "JOHN DOE", 50, 45, true}},
              });
  ExpectReadFailure(kCallinfoBbs, TextLines(kCallinfoBbs.typical, {{35, "no"}}),
                    "\xFE ERROR reading from file: C:\\BBS\\CALLINFO.BBS!", "line 35");
}

const Format kSfdoorsDat = {
    "SFDOORS.DAT",
    ReadSfdoorsDat,
    {"1",  "JOHN DOE", "JOHN", "",   "2400", "1",  "45", "0",  "0",  "TRUE", "50", "12", "13",
     "14", "15",       "16",   "17", "18",   "19", "20", "21", "22", "23",   "0",  "25"}};

TEST(SfdoorsDatTest, Fields) {
  ExpectCases(kSfdoorsDat,
              {
                  {"typical", {}, {1, 2400, "JOHN DOE", 50, 45, true}},
                  {"a plain port number", {{6, "3"}}, {3, 2400, "JOHN DOE", 50, 45, true}},
                  {"FALSE", {{10, "FALSE"}}, {1, 2400, "JOHN DOE", 50, 45, false}},
                  {"true in lower case", {{10, "true"}}, {1, 2400, "JOHN DOE", 50, 45, false}},
              });
  ExpectReadFailure(kSfdoorsDat, TextLines(kSfdoorsDat.typical, {{6, "COM1"}}),
                    "\xFE ERROR reading from file: C:\\BBS\\SFDOORS.DAT!", "port as COM1");
}

const Format kChainTxt = {
    "CHAIN.TXT", ReadChainTxt, {"1",  "JOHN", "JOHN DOE", "",     "30", "M",     "0", "01/01/95",
                                "80", "25",   "50",       "0",    "0",  "1",     "1", "3600",
                                "0",  "0",    "0",        "2400", "1",  "MY BBS"}};

// Minutes are the whole seconds divided by 60, rounded down: 3599 gives 59, and 3659.99 is first
// cut to 3659 and gives 60. The division must come before narrowing to 16 bits: 86400 gives 1440,
// but clamped to 32767 first it would give 546.
TEST(ChainTxtTest, Fields) {
  ExpectCases(kChainTxt,
              {
                  {"typical", {}, {1, 2400, "JOHN DOE", 50, 60, true}},
                  {"3599 seconds", {{16, "3599"}}, {1, 2400, "JOHN DOE", 50, 59, true}},
                  {"86400 seconds", {{16, "86400"}}, {1, 2400, "JOHN DOE", 50, 1440, true}},
                  {"WWIV's fraction", {{16, "    3600.00"}}, {1, 2400, "JOHN DOE", 50, 60, true}},
                  {"a fraction is dropped", {{16, "3659.99"}}, {1, 2400, "JOHN DOE", 50, 60, true}},
                  {"no ANSI", {{14, "0"}}, {1, 2400, "JOHN DOE", 50, 60, false}},
                  {"local", {{20, "0"}, {21, "0"}}, {0, 0, "JOHN DOE", 50, 60, true}},
              });
}

TEST(ChainTxtTest, OnlyDigitsDotDigitsIsTheFractionForm) {
  const std::string message = "\xFE ERROR reading from file: C:\\BBS\\CHAIN.TXT!";
  // The fraction form needs digits on both sides of a single dot and takes no sign; "36O0.00"
  // holds a letter O. Dropping the fraction does not lift the 32-bit limit, so 99999999999.00
  // still fails.
  for (const std::string bad :
       {"3600.", ".50", "3600.00.00", "-3600.00", "36O0.00", "3600.0x", "99999999999.00"}) {
    ExpectReadFailure(kChainTxt, TextLines(kChainTxt.typical, {{16, bad}}), message, bad.c_str());
  }
  // The fraction is for the seconds left only.
  ExpectReadFailure(kChainTxt, TextLines(kChainTxt.typical, {{20, "2400.00"}}), message,
                    "speed with a fraction");
}

const Format kTribbsSys = {"TRIBBS.SYS",
                           ReadTribbsSys,
                           {"1", "JOHN DOE", "PASSWORD", "50", "Y", "Y", "45", "555-1212",
                            "SOMEWHERE, ST", "01/01/95", "0", "2", "2400", "MY BBS"}};

TEST(TribbsSysTest, Fields) {
  ExpectCases(
      kTribbsSys,
      {
          {"typical", {}, {2, 2400, "JOHN DOE", 50, 45, true}},
          {"a small y is not ANSI", {{6, "y"}}, {2, 2400, "JOHN DOE", 50, 45, false}},
          {"speed 0 is local, the port stays", {{13, "0"}}, {2, 0, "JOHN DOE", 50, 45, true}},
      });
  ExpectReadFailure(kTribbsSys, TextLines(kTribbsSys.typical, {{11, "N"}}),
                    "\xFE ERROR reading from file: C:\\BBS\\TRIBBS.SYS!", "line 11");
}

TEST(DropFileFrameTest, FileNamesAreFoundInAnyLetterCase) {
  const std::vector<std::pair<Format, std::string>> names = {
      {kDoorSys, "door.SYS"},       {kDorinfo1Def, "Dorinfo1.Def"}, {kCallinfoBbs, "callinfo.bbs"},
      {kSfdoorsDat, "SfDoors.dat"}, {kChainTxt, "chain.txt"},       {kTribbsSys, "tribbs.sys"},
  };
  for (const auto& [format, onDisk] : names) {
    Format renamed = format;
    // Just the name on disk changes; the reader is the same function and looks for the name it
    // knows. The pointer stays valid because `names` outlives the run.
    renamed.fileName = onDisk.c_str();
    ReaderRun run(renamed, TextLines(format.typical));
    EXPECT_EQ(run.exitCode, StartupFixture::kReturned) << onDisk << "\n" << run.screen;
    EXPECT_EQ(run.caller().userName, "JOHN DOE") << onDisk;
  }
}

TEST(DropFileFrameTest, LinesEndingInLfOnlyAsBbsesOnLinuxWriteThem) {
  const std::vector<std::pair<Format, Caller>> typical = {
      {kDoorSys, {1, 2400, "JOHN DOE", 50, 60, true}},
      {kDorinfo1Def, {2, 9600, "JOHN DOE", 50, 45, true}},
      {kCallinfoBbs, {3, 9600, "JOHN DOE", 50, 45, true}},
      {kSfdoorsDat, {1, 2400, "JOHN DOE", 50, 45, true}},
      {kChainTxt, {1, 2400, "JOHN DOE", 50, 60, true}},
      {kTribbsSys, {2, 2400, "JOHN DOE", 50, 45, true}},
  };
  for (const auto& [format, caller] : typical) {
    // The third argument replaces the line end and no line is changed, so the callers must equal
    // the typical ones. A reader that waited for a CR would take the whole file as one line.
    ReaderRun run(format, TextLines(format.typical, {}, "\n"));
    EXPECT_EQ(run.exitCode, StartupFixture::kReturned) << format.fileName;
    EXPECT_EQ(run.caller(), caller) << format.fileName;
  }
}

TEST(TrimBlanksTest, BlanksOnlyFromBothEnds) {
  // Blank means 20h alone: a tab stays and also shields the blank next to it, and a NUL is text.
  // The NUL strings are built with a length, since a plain literal would stop at the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  JOHN DOE   ", "JOHN DOE"},
      {"", ""},
      {"     ", ""},
      {"\tX \t", "\tX \t"},
      {std::string(" \0 ", 3), std::string("\0", 1)},
  };
  for (const auto& [in, out] : cases) {
    ShortString text(in);
    // Trims in place, so the result is read back from the same ShortString.
    TrimBlanks(text);
    EXPECT_EQ(text.str(), out) << "'" << in << "'";
  }
}

}  // namespace
}  // namespace quorvane
