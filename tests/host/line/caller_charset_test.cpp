// `auto` on a line: how the caller's character set is found out (telnet, the
// cursor-position probe, the door's own first byte), and the faults of each,
// on a memory line with a clock the test moves.
#include "host/line/caller_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/sim/memory_line.h"

namespace quorvane::host {
namespace {

// The clock counts microseconds; this turns milliseconds into them.
constexpr int64_t kMilli = 1000;
// After the CR the cursor is in column 1. C3 A9 is one character (é) to a UTF-8 terminal and two
// to a CP437 one, so the position asked for with ESC [6n comes back as column 2 or 3. CR, two
// spaces and CR then wipe the test character away.
const std::string kProbe = "\r\xC3\xA9\x1B[6n\r  \r";
// The door's screen begins with ANSI sequences, which is what brings on the probe. A4, CD and E1
// are ñ, ═ and ß in CP437, as the UTF-8 form below shows.
const std::string kDoorBytes = "\x1B[2J\x1B[HEspa\xA4ol \xCD\xCD \xE1";
const std::string kDoorBytesInUtf8 = "\x1B[2J\x1B[HEspañol ══ ß";
// Keys that begin like a cursor report and go on past any report's length.
const std::string kReportLikeKeys = "\x1B[" + std::string(30, '7') + "x";
// Right for a report up to the last byte, which is x and not R, so all of it has to come back as
// keys.
const std::string kReportLikeFlood = "\x1B[1;" + std::string(70, '2') + "x";

// Built byte by byte so that zero bytes, common in telnet commands, stay in; a string made from a
// plain literal would end at the first one.
std::string Iac(std::initializer_list<int> bytes) {
  std::string text;
  for (const int b : bytes) text.push_back(static_cast<char>(b));
  return text;
}
constexpr int kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
constexpr int kTtype = 24, kCharset = 42;

// Time stands still until a test moves it, so limits can be met to the microsecond.
struct TestClock : Clock {
  int64_t now = 1'000'000;
  int64_t MonotonicMicros() override { return now; }
  TimeOfDay LocalTime() override { return {}; }
};

// A caller's line with `auto` (or another setting): the door's bytes go in
// through Send, the caller's through Inject at times the test sets.
struct Line {
  explicit Line(bool telnet = false, CharsetSetting setting = CharsetSetting::kAuto) {
    // The setting goes in before Open, because on a telnet line Open already sends the
    // negotiation.
    line.UseCharset(setting, &clock, telnet);
    line.Open();
  }
  void Door(const std::string& bytes) {
    for (const char c : bytes) EXPECT_TRUE(line.Send(static_cast<uint8_t>(c)));
    line.Flush();
  }
  // What reaches the door's receive ring.
  std::string Keys() {
    std::string keys;
    for (;;) {
      uint8_t bytes[16];
      const std::size_t n = line.Receive(bytes, sizeof(bytes));
      if (n == 0) return keys;
      keys.append(reinterpret_cast<const char*>(bytes), n);
    }
  }
  // The bytes are pulled at once, so the line handles them at the clock's present time.
  void Caller(const std::string& bytes) {
    line.Inject(bytes);
    keys += Keys();
  }
  void Pass(int64_t micros) {
    // The clock moves first, so that Receive and Flush both see a limit that has run out and held
    // bytes can go.
    clock.now += micros;
    keys += Keys();
    line.Flush();
  }
  // The wire after what the telnet opening and the probe took.
  std::string SentAfter(const std::string& prefix) {
    // When the prefix was not sent, the result is a marker text that fails the comparison and
    // names what was missing.
    const std::string& sent = line.sent();
    const std::size_t at = sent.find(prefix);
    return at == std::string::npos ? "<no " + prefix + ">" : sent.substr(at + prefix.size());
  }

  // Declared before the line, which holds its address, so it is destroyed after it.
  TestClock clock;
  MemoryLine line;
  std::string keys;
};

TEST(CallerCharsetTest, TheProbeDecidesBeforeTheDoorsFirstByteGoesOut) {
  struct Piece {
    int64_t afterMillis;
    std::string bytes;
  };
  // Column 2 means UTF-8 and column 3 CP437; column 0, absurd numbers or none count as no answer,
  // which means CP437. An answer after 400 ms comes too late to decide but is still kept from the
  // door.
  const struct {
    const char* what;
    std::vector<Piece> caller;
    bool utf8;
    // Keys typed during the probe are held to the same decision: C3 B1 reaches the door as A4 (ñ)
    // once UTF-8 is settled, and as the same two bytes when no answer came.
    std::string keys;
  } kCases[] = {
      {"UTF-8 terminal: column 2", {{20, "\x1B[7;2R"}}, true, ""},
      {"CP437 terminal: column 3", {{20, "\x1B[7;3R"}}, false, ""},
      {"no answer", {{1000, ""}}, false, ""},
      {"answer in pieces", {{10, "\x1B"}, {10, "[1"}, {10, "2;"}, {10, "2"}, {10, "R"}}, true, ""},
      {"late answer is taken out too", {{400, "\x1B[7;2R"}, {10, "x"}}, false, "x"},
      {"caller types before the answer",
       {{5, "ab\xC3"}, {5, "\xB1\r"}, {10, "\x1B[7;2R"}},
       true,
       "ab\xA4\r"},
      {"caller types after the answer", {{20, "\x1B[7;2Rq\xC3\x9F"}}, true, "q\xE1"},
      {"arrow key during the probe", {{5, "\x1B[A"}, {10, "\x1B[7;2R"}}, true, "\x1B[A"},
      {"ESC key, then the answer", {{5, "\x1B"}, {5, "\x1B[7;2R"}}, true, "\x1B"},
      {"keys like a report's start",
       {{5, kReportLikeKeys}, {10, "\x1B[7;2R"}},
       true,
       kReportLikeKeys},
      {"keys like a late report's start", {{400, kReportLikeKeys}}, false, kReportLikeKeys},
      {"keys like a report, past its room",
       {{5, kReportLikeFlood}, {10, "\x1B[7;2R"}},
       true,
       kReportLikeFlood},
      {"absurd numbers", {{20, "\x1B[99999999999999999999;99999999999999999999R"}}, false, ""},
      {"no numbers", {{20, "\x1B[R"}}, false, ""},
      {"column 0", {{20, "\x1B[1;0R"}}, false, ""},
      {"UTF-8 caller types while the probe goes unanswered",
       {{5, "\xC3\xB1"}, {400, ""}},
       false,
       "\xC3\xB1"},
  };
  for (const auto& c : kCases) {
    Line line;
    line.Door(kDoorBytes);
    EXPECT_EQ(line.line.sent(), kProbe) << c.what << ": the probe first, the door's bytes held";
    for (const Piece& piece : c.caller) {
      line.Pass(piece.afterMillis * kMilli);
      line.Caller(piece.bytes);
    }
    line.Pass(3000 * kMilli);
    EXPECT_EQ(line.keys, c.keys) << c.what;
    EXPECT_EQ(line.SentAfter(kProbe), c.utf8 ? kDoorBytesInUtf8 : kDoorBytes) << c.what;
    EXPECT_EQ(line.line.announcements(), 1) << c.what;
    // One more byte after the decision must go out in the same character set, with no second probe
    // before it.
    line.Door("\xDB");
    EXPECT_EQ(line.SentAfter(kProbe), (c.utf8 ? kDoorBytesInUtf8 + "█" : kDoorBytes + "\xDB"))
        << c.what << ": decided once";
  }
}

TEST(CallerCharsetTest, ProbeBoundIsStatedAndKept) {
  Line line;
  line.Door("\x1B[2J");
  // One microsecond short of the limit the door's bytes are still held; the next one lets them go
  // as CP437.
  line.Pass(CallerCharset::kProbeMicros - 1);
  EXPECT_EQ(line.line.sent(), kProbe);
  line.Pass(1);
  EXPECT_EQ(line.line.sent(), kProbe + "\x1B[2J");
  EXPECT_STREQ(line.line.CharsetDescription(), "CP437 (probe: no answer within 300 ms)");
}

TEST(CallerCharsetTest, ASessionWithoutAnsiIsNeverProbed) {
  Line line;
  // The literal is split because E is a hex digit: \x0CE would be read as a single escape.
  line.Door(
      "\x0C"
      "Espa\xA4ol\r\n");
  line.Caller("1\r");
  EXPECT_EQ(line.line.sent(),
            "\x0C"
            "Espa\xA4ol\r\n")
      << "byte for byte as today";
  EXPECT_EQ(line.keys, "1\r");
  EXPECT_STREQ(line.line.CharsetDescription(), "CP437 (no ANSI: not probed)");
}

TEST(CallerCharsetTest, SettingsNeedNoProbe) {
  Line utf8(false, CharsetSetting::kUtf8);
  utf8.Door(kDoorBytes);
  // The ñ is translated, while the report passes through as ordinary keys.
  utf8.Caller("\xC3\xB1\x1B[7;2R");
  EXPECT_EQ(utf8.line.sent(), kDoorBytesInUtf8);
  EXPECT_EQ(utf8.keys, "\xA4\x1B[7;2R") << "no probe, so nothing is taken out";
  EXPECT_STREQ(utf8.line.CharsetDescription(), "UTF-8 (setting)");

  Line cp437(false, CharsetSetting::kCp437);
  cp437.Door(kDoorBytes);
  cp437.Caller("\xC3\xB1");
  EXPECT_EQ(cp437.line.sent(), kDoorBytes);
  EXPECT_EQ(cp437.keys, "\xC3\xB1");
}

TEST(CallerCharsetTest, AFloodOfFourByteCharactersReachesTheDoorAsQuestionMarks) {
  Line line(false, CharsetSetting::kUtf8);
  std::string flood;
  // Four bytes make one character with no place in CP437, so 20,000 bytes become 5,000 question
  // marks, not one for each byte.
  for (int i = 0; i < 5000; ++i) flood += "\xF0\x9F\x98\x80";
  line.Caller(flood + "\r");
  EXPECT_EQ(line.keys, std::string(5000, '?') + "\r");
}

TEST(CallerCharsetTest, ASequenceNotYetCompleteGivesNothingYet) {
  Line line(false, CharsetSetting::kUtf8);
  // E2 95 is the start of a three-byte character; the "a" goes on and these two wait for the
  // third.
  line.Caller("a\xE2\x95");
  EXPECT_EQ(line.keys, "a");
}

// --- telnet ---

const std::string kOpening =
    Iac({kIac, kWill, 1,   kIac, kWill, 3,   kIac,   kDo,  3,     kIac,    kWill,
         0,    kIac,  kDo, 0,    kIac,  kDo, kTtype, kIac, kWill, kCharset});
const std::string kTtypeSend = Iac({kIac, kSb, kTtype, 1, kIac, kSe});
// The 1 makes this a request. The character after it, here ";", is the separator for the names
// that follow.
const std::string kCharsetRequest =
    Iac({kIac, kSb, kCharset, 1}) + ";UTF-8;IBM437" + Iac({kIac, kSe});

std::string TerminalTypeIs(const std::string& name) {
  return Iac({kIac, kSb, kTtype, 0}) + name + Iac({kIac, kSe});
}
// The 2 says the client accepts the named set; a 3 with no name, used further down, rejects them
// all.
std::string CharsetAccepted(const std::string& name) {
  return Iac({kIac, kSb, kCharset, 2}) + name + Iac({kIac, kSe});
}

TEST(CallerCharsetTest, TelnetAnswersSettleItWithoutAProbe) {
  // Names match in any letter case, and the description repeats the client's spelling. The
  // client's own request separates with a space, and UTF-8 is picked from it though ISO-8859-1
  // comes first.
  const struct {
    const char* what;
    std::string client;
    bool utf8;
    const char* description;
  } kCases[] = {
      {"CHARSET UTF-8", Iac({kIac, kWont, kTtype, kIac, kDo, kCharset}) + CharsetAccepted("UTF-8"),
       true, "UTF-8 (told by telnet: CHARSET UTF-8)"},
      {"CHARSET IBM437",
       Iac({kIac, kWont, kTtype, kIac, kDo, kCharset}) + CharsetAccepted("ibm437"), false,
       "CP437 (told by telnet: CHARSET ibm437)"},
      {"a BBS terminal type",
       Iac({kIac, kWill, kTtype, kIac, kDont, kCharset}) + TerminalTypeIs("syncterm"), false,
       "CP437 (told by telnet: terminal type syncterm)"},
      {"the client's own request",
       Iac({kIac, kWont, kTtype, kIac, kDont, kCharset, kIac, kWill, kCharset, kIac, kSb, kCharset,
            1}) +
           " ISO-8859-1 UTF-8" + Iac({kIac, kSe}),
       true, "UTF-8 (told by telnet: CHARSET UTF-8)"},
  };
  for (const auto& c : kCases) {
    Line line(true);
    EXPECT_EQ(line.line.sent(), kOpening) << c.what;
    line.Door(kDoorBytes);
    line.Pass(10 * kMilli);
    line.Caller(c.client);
    line.Pass(10 * kMilli);
    EXPECT_EQ(line.line.sent().find(kProbe), std::string::npos) << c.what;
    // Only the end is compared, because replies to the client's negotiation stand between the
    // opening and the door's bytes.
    EXPECT_TRUE(line.SentAfter(kOpening).ends_with(c.utf8 ? kDoorBytesInUtf8 : kDoorBytes))
        << c.what;
    EXPECT_STREQ(line.line.CharsetDescription(), c.description) << c.what;
    EXPECT_EQ(line.keys, "") << c.what;
  }
}

TEST(CallerCharsetTest, TelnetThatDoesNotSettleItLeadsToTheProbe) {
  // XTERM-256COLOR does not tell the character set, so the line goes on to CHARSET and, once that
  // is rejected, to the probe. A silent client gets there when the negotiation time is up.
  const struct {
    const char* what;
    std::string client;
    int64_t waitMillis;
    std::string answers;  // what the door replies, in order
  } kCases[] = {
      {"a client that refuses everything",
       Iac({kIac, kWont, 1, kIac, kDont, 1, kIac, kWont, 3,      kIac, kDont, 3,
            kIac, kWont, 0, kIac, kDont, 0, kIac, kWont, kTtype, kIac, kDont, kCharset}),
       10, ""},
      {"xterm, and CHARSET rejected",
       Iac({kIac, kWill, kTtype, kIac, kDo, kCharset}) + TerminalTypeIs("XTERM-256COLOR") +
           Iac({kIac, kSb, kCharset, 3, kIac, kSe}),
       10, kTtypeSend + kCharsetRequest},
      {"a client that never answers", "", CallerCharset::kNegotiationMicros / kMilli, ""},
  };
  for (const auto& c : kCases) {
    Line line(true);
    line.Door(kDoorBytes);
    line.Caller(c.client);
    line.Pass(c.waitMillis * kMilli);
    const std::string afterOpening = line.SentAfter(kOpening);
    // An exact match: the replies in order, then the probe, with the door's bytes still held.
    EXPECT_EQ(afterOpening, c.answers + kProbe) << c.what;
    line.Caller("\x1B[1;2R");
    EXPECT_EQ(line.SentAfter(kProbe), kDoorBytesInUtf8) << c.what;
    EXPECT_EQ(line.keys, "") << c.what;
  }
}

}  // namespace
}  // namespace quorvane::host
