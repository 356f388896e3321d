// A whole session for a caller whose terminal speaks UTF-8, or who is found
// out by `auto`: underneath the translation the door's stream is today's,
// byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/line/caller_charset.h"
#include "host/line/utf8_decoder.h"
#include "support/drop_file_text.h"
#include "support/remote_run.h"

namespace quorvane {
namespace {

using testing::RemoteRun;

constexpr int64_t kSecond = host::SimulatedHost::kSecond;
// The entries are in CP437, one byte per accented letter. The third literal is split before "e"
// because a hex escape takes in as many hex digits as follow, so \x87e would be read as one
// escape.
constexpr const char* kMenu =
    "English,0\r\nEspa\xA4ol,0\r\nT\x81rk\x87"
    "e,0\r\n";
// The length is given explicitly, since kProbe is a byte array and sizeof, not a terminating zero,
// says where it ends.
const std::string kProbe(reinterpret_cast<const char*>(host::CallerCharset::kProbe),
                         sizeof(host::CallerCharset::kProbe));

// Turns what went out on the wire back into the door's own CP437 bytes, for comparison with an
// untranslated session. One decoder serves the whole string because it must remember a sequence
// begun by earlier bytes. Push may return 0 in the middle of a sequence, and that appends nothing.
std::string Cp437Of(const std::string& wire) {
  host::Utf8Decoder decoder;
  std::string out;
  for (const char c : wire) {
    uint8_t bytes[host::Utf8Decoder::kMaxOutput];
    out.append(reinterpret_cast<const char*>(bytes), decoder.Push(static_cast<uint8_t>(c), bytes));
  }
  return out;
}

// The caller picks Türkçe; `answer` is what the caller's terminal says to
// the probe, a little after the door has started.
void Session(RemoteRun& run, const std::string& answer = "") {
  // Everything is scheduled before Run, which then plays the session in virtual time: the answer
  // at 50 ms, the choice at 5 s and the closing Enter at 8 s. An empty answer schedules nothing,
  // which is how a silent terminal is played.
  run.dir.Write("QUORVANE.MNU", kMenu);
  if (!answer.empty()) run.sim.At(kSecond / 20, [&run, answer] { run.line.Inject(answer); });
  run.sim.At(5 * kSecond, [&run] { run.line.Inject("3\r"); });
  run.sim.At(8 * kSecond, [&run] { run.line.Inject("\r"); });
  EXPECT_EQ(run.Run(), 0);
}

// Gives the reference stream: the same session on a line where UseCharset was never called.
// Without ANSI the drop file's last field is NG. The tests compare against this live run rather
// than a stored copy, so a change to the door's texts moves both sides together.
std::string TodaysStream(bool ansi = true) {
  RemoteRun today;
  if (!ansi)
    today.dir.Write(
        "DOOR.SYS",
        testing::TextLines({"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "1",  "REMOTE CALLER",
                            "",      "",      "",  "",  "0", "",  "",  "",  "60", "NG"}));
  Session(today);
  return today.line.sent();
}

// Equality is checked after decoding, so a character lost, doubled or wrongly mapped by the
// translation breaks it. The searches for whole words then prove that UTF-8 really went out, as
// the literals in this source are UTF-8 themselves.
TEST(CallerCharsetSessionTest, Utf8CallerGetsTodaysStreamAsUtf8) {
  const std::string today = TodaysStream();
  RemoteRun run;
  run.line.UseCharset(host::CharsetSetting::kUtf8, &run.sim);
  Session(run);
  EXPECT_EQ(Cp437Of(run.line.sent()), today);
  EXPECT_NE(run.line.sent().find("Türkçe"), std::string::npos);
  EXPECT_NE(run.line.sent().find("Español"), std::string::npos);
  EXPECT_NE(run.line.sent().find("ß"), std::string::npos);
  // The local screen must still hold the single CP437 bytes 81h and 87h, for the translation
  // belongs to the caller's line alone.
  EXPECT_TRUE(
      run.ScreenContains("T\x81rk\x87"
                         "e"))
      << "the sysop's screen is unchanged";
}

TEST(CallerCharsetSessionTest, AutoFindsEachCallerAndKeepsTheStreamUnderneath) {
  const std::string today = TodaysStream();
  // The answers are cursor position reports, row first and then column. Column 2 marks the UTF-8
  // terminal, column 3 the CP437 one, and silence counts as CP437.
  const struct {
    const char* what;
    std::string answer;
    bool utf8;
  } kCases[] = {
      {"a CP437 terminal", "\x1B[1;3R", false},
      {"a UTF-8 terminal", "\x1B[1;2R", true},
      {"a terminal that does not answer", "", false},
  };
  for (const auto& c : kCases) {
    RemoteRun run;
    run.line.UseCharset(host::CharsetSetting::kAuto, &run.sim);
    Session(run, c.answer);
    const std::string& sent = run.line.sent();
    // rfind with position 0 matches only at the very start, so this is a prefix test. It has to be
    // an ASSERT, because the next step cuts off kProbe.size() bytes on the strength of it.
    ASSERT_EQ(sent.rfind(kProbe, 0), 0u) << c.what << ": the probe comes first";
    const std::string after = sent.substr(kProbe.size());
    // With the probe removed, nothing else may differ from the reference: auto adds no byte of its
    // own after it, whichever way the terminal answered.
    EXPECT_EQ(c.utf8 ? Cp437Of(after) : after, today) << c.what;
    EXPECT_FALSE(run.ScreenContains("[1;")) << c.what << ": the answer is not the sysop's";
    EXPECT_TRUE(
        run.ScreenContains("T\x81rk\x87"
                           "e"))
        << c.what;
  }
}

// Faults from the caller's side, each in a whole session with a chat: the
// door goes on, the caller's half of the chat shows exactly what was typed
// (a "?" per bad byte), both screens agree, and nothing of the probe or its
// answer shows on either.
TEST(CallerCharsetSessionTest, FaultsLeaveTheDoorGoingAndOnlyWhatWasTyped) {
  struct Piece {
    int64_t atMillis;
    std::string bytes;
  };
  // 60 characters of four bytes make 240 bytes of input. They are well-formed but have no CP437
  // counterpart, so each gives one "?" and not four, and the 60 marks still fit on one 80-column
  // row.
  std::string fourByteFlood;
  for (int i = 0; i < 60; ++i) fourByteFlood += "\xF0\x9F\x98\x80";
  // The invalid UTF-8 row shows the count per byte: C0h AFh gives two marks, E0h 80h AFh three,
  // and the six bytes from FCh six. The letters between them must survive, which proves that the
  // decoder picks up again at the next plain byte. Its literals are split where a letter that is
  // also a hex digit follows an escape.
  const struct {
    const char* what;
    host::CharsetSetting setting;
    std::vector<Piece> early;  // around the probe
    std::string chat;          // what the caller types in the chat
    std::string shown;         // the caller's half of the chat, row 12
    // The row that types "3" during the probe overrides this with Enter alone: the early digit
    // must still be waiting when the chat is over.
    std::string choice = "3\r";
    bool hangUp = false;
  } kCases[] = {
      {"probe answer never comes", host::CharsetSetting::kAuto, {}, "hi", "hi"},
      {"probe answer comes late", host::CharsetSetting::kAuto, {{800, "\x1B[7;2R"}}, "hi", "hi"},
      {"probe answer in pieces",
       host::CharsetSetting::kAuto,
       {{10, "\x1B"}, {20, "[1"}, {30, ";2"}, {40, "R"}},
       "Espa\xC3\xB1ol \xC3\x9F",
       "Espa\xA4ol \xE1"},
      {"caller types during the probe",
       host::CharsetSetting::kAuto,
       {{10, "3"}, {20, "\x1B[7;2R"}},
       "T\xC3\xBCrk\xC3\xA7"
       "e",
       "T\x81rk\x87"
       "e",
       "\r"},
      {"absurd numbers in the report",
       host::CharsetSetting::kAuto,
       {{20, "\x1B[99999999999999999999;99999999999999999999R"}},
       "hi",
       "hi"},
      {"invalid UTF-8",
       host::CharsetSetting::kUtf8,
       {},
       "a\x80\xBF"
       "b\xC0\xAF"
       "c\xE0\x80\xAF"
       "d\xED\xA0\x80"
       "e\xF8\x88\x80\x80\x80"
       "f\xFC\x84\x80\x80\x80\x80"
       "g",
       "a??b??c???d???e?????f??????g"},
      {"a flood of 4-byte characters",
       host::CharsetSetting::kUtf8,
       {},
       fourByteFlood,
       std::string(60, '?')},
      {"a sequence cut by a hang-up", host::CharsetSetting::kUtf8, {}, "a\xE2\x95", "a", "", true},
  };
  for (const auto& c : kCases) {
    RemoteRun run;
    run.dir.Write("QUORVANE.MNU", kMenu);
    run.line.UseCharset(c.setting, &run.sim);
    std::string callerAtStart, chatRow, callerCells, localCells, sysopText, callerText;
    // At 2 ms the probe has gone out but the earliest scheduled piece, at 10 ms, has not come in,
    // so this catches the caller's screen just after the probe.
    run.sim.At(kSecond / 500, [&] { callerAtStart = run.CallerText(); });
    for (const Piece& piece : c.early)
      run.sim.At(piece.atMillis * kSecond / 1000, [&run, piece] { run.line.Inject(piece.bytes); });
    // The order in time matters: F10 opens the chat at 2 s, the caller types at 3 s, the screens
    // are captured at 4 s while the chat is still up, Esc closes it at 5 s and the language is
    // chosen at 6 s.
    run.sim.PressExtended(host::scan::kF10, 2 * kSecond);
    run.sim.At(3 * kSecond, [&run, &c] { run.line.Inject(c.chat); });
    run.sim.At(4 * kSecond, [&] {
      chatRow = run.sim.ScreenRow(12);
      localCells = run.LocalCells();
      callerCells = run.CallerCells();
      sysopText = run.Text();
      callerText = run.CallerText();
      // The carrier drops only after the captures above, so the hang-up row is still compared like
      // the others.
      if (c.hangUp) run.line.SetCarrier(false);
    });
    run.sim.PressKey({0x1B, 0}, 5 * kSecond);
    run.sim.At(6 * kSecond, [&run, &c] { run.line.Inject(c.choice); });
    EXPECT_EQ(run.Run(), 0) << c.what;
    if (c.setting == host::CharsetSetting::kAuto) {
      // Line ends alone mean a blank screen: no visible character of the probe is left.
      EXPECT_EQ(callerAtStart, std::string(23, '\n')) << c.what << ": the probe erased itself";
    }
    // The blank after the expected text catches anything extra, such as the tail of a probe answer
    // taken for typing.
    EXPECT_EQ(chatRow.substr(0, c.shown.size() + 1), c.shown + " ") << c.what;
    EXPECT_EQ(callerCells, localCells) << c.what << "\ncaller:\n"
                                       << callerText << "\nsysop:\n"
                                       << sysopText;
    // Guards the comparison above, which two equally empty screens would also pass.
    EXPECT_NE(callerText.find(std::string(30, '\xCD') + "[ Chat Mode ]"), std::string::npos)
        << c.what;
    // Looks at both screens twice, in the chat and after the session's end, because a stray answer
    // could also turn up in the menu that follows.
    for (const std::string& text : {sysopText, callerText, run.Text(), run.CallerText()}) {
      for (const char* trace : {"[6n", ";2R", "\xC3\xA9", "\x82", "99999"})
        EXPECT_EQ(text.find(trace), std::string::npos) << c.what << ": " << trace << "\n" << text;
    }
    if (c.hangUp) {
      // The limit is the hang-up at 4 s plus about one clock tick, well before the Esc and the
      // choice still scheduled for 5 s and 6 s.
      EXPECT_LE(run.sim.now(), 4 * kSecond + kSecond / 18) << c.what << ": ended as any hang-up";
    } else {
      EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP")[10], 3) << c.what << ": the caller's choice";
    }
    // One announcement per session, even when the answer arrives at 800 ms, long after the 300 ms
    // bound has settled the matter.
    EXPECT_EQ(run.line.announcements(), 1) << c.what;
  }
}

// The door waits for a key with a deadline a second away; the line's own
// bounds still run out on time.
TEST(CallerCharsetSessionTest, ProbeBoundRunsOutWhileTheDoorWaitsForAKey) {
  RemoteRun run;
  run.line.UseCharset(host::CharsetSetting::kAuto, &run.sim);
  std::string sentByTheBound;
  // Looks 20 ms after the bound, while the first key of the session is due only at 5 s. So it is
  // the bound running out, and no input from the caller, that must have released the menu.
  run.sim.At(host::CallerCharset::kProbeMicros + kSecond / 50,
             [&run, &sentByTheBound] { sentByTheBound = run.line.sent(); });
  Session(run);
  ASSERT_EQ(sentByTheBound.rfind(kProbe, 0), 0u);
  EXPECT_NE(sentByTheBound.find("Choose Language"), std::string::npos)
      << "the screen went out when the probe's bound ran out";
  EXPECT_STREQ(run.line.CharsetDescription(), "CP437 (probe: no answer within 300 ms)");
}

TEST(CallerCharsetSessionTest, AutoNeverProbesASessionWithoutAnsi) {
  const std::string today = TodaysStream(false);
  RemoteRun run;
  // These fields have to stay the same as those in TodaysStream, or the two streams would differ
  // for reasons that have nothing to do with the charset.
  run.dir.Write(
      "DOOR.SYS",
      testing::TextLines({"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "1",  "REMOTE CALLER",
                          "",      "",      "",  "",  "0", "",  "",  "",  "60", "NG"}));
  run.line.UseCharset(host::CharsetSetting::kAuto, &run.sim);
  Session(run);
  EXPECT_EQ(run.line.sent(), today);
  // Stricter than looking for the probe: no escape sequence of any kind may reach a caller without
  // ANSI.
  EXPECT_EQ(run.line.sent().find('\x1B'), std::string::npos);
  EXPECT_STREQ(run.line.CharsetDescription(), "CP437 (no ANSI: not probed)");
}

}  // namespace
}  // namespace quorvane
