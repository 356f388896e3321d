// The sysop's keys, shell, repaint and chat with a caller on the line: what
// the caller is sent, byte for byte, and what the caller's bytes do.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/chat_text.h"
#include "support/sysop_session_fixture.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

using testing::Letters;
using testing::Padded;

using testing::ScopedCurrentDirectory;
using testing::SysopSessionFixture;
using testing::TempDir;
constexpr int64_t kSecond = SysopSessionFixture::kSecond;

// Expected colour sequences come from the door's own builder, so these tests fix when a colour
// change is sent, while its exact spelling is left to BuildSgr.
std::string Sgr(uint8_t attribute) {
  return DoorConsole::BuildSgr(attribute).str();
}
// The arguments are column first, but the sequence carries the row first: Goto(33, 11) gives ESC
// [11;33H.
std::string Goto(int column, int row) {
  return "\x1B[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}
// What the caller's terminal shows: the bytes the door sent, rendered by the
// same ANSI subset on a screen of its own.
class CallerTerminal {
 public:
  // The terminal is a second fixture used only for its renderer and screen. Its cursor and colour
  // carry over between calls of Show, so bytes sent before a ClearSent must be shown first if the
  // later ones build on them.
  CallerTerminal() { screen.Start(); }
  void Show(const std::string& bytes) {
    // The cast keeps bytes above 0x7F, such as the 0xCD of the chat's divider, from turning
    // negative where char is signed.
    for (const char c : bytes) screen.door->ansi.RenderLocalChar(static_cast<uint8_t>(c));
  }
  SysopSessionFixture screen;
};

// The helpers only put events on a timeline: each one schedules at the time in at and moves it on
// by a second, so calls read in the order they happen. Nothing takes place until RunGetKey runs
// the simulation. A test changes at itself to leave a longer gap or to squeeze an event in sooner.
class RemoteSessionTest : public ::testing::Test {
 protected:
  void Start(int32_t baud = 2400, bool ansi = true) {
    f.Start(baud);
    f.door->session.ansiEnabled = ansi;
  }
  void Keys(std::string_view keys) {
    f.sim.TypeKeys(keys, at);
    at += kSecond;
  }
  void Extended(uint8_t scan) {
    f.sim.PressExtended(scan, at);
    at += kSecond;
  }
  void Caller(std::string bytes) {
    // The bytes are captured by value because the event fires long after this call has returned.
    f.sim.At(at, [this, bytes] { f.line.Inject(bytes); });
    at += kSecond;
  }
  void At(std::function<void()> event) {
    f.sim.At(at, std::move(event));
    at += kSecond;
  }
  // Runs a wait in GetKey, as the menu waits, until a key comes back.
  int RunGetKey(uint8_t* key = nullptr) {
    // The result is kReturned when GetKey handed back a key. When the program ended inside the
    // wait, as after a carrier loss, the result is 0 and *key is left as it was.
    return f.Run([&] {
      const uint8_t k = f.door->keyWait.GetKey();
      if (key) *key = k;
    });
  }
  // The rows the door's text uses, as the sysop sees them and as the caller does.
  void ExpectSameScreens(const CallerTerminal& terminal, int lastRow = 23) {
    // The comparison stops at row 23 because the status rows below it belong to the sysop's screen
    // and differ from the caller's by design.
    for (int row = 1; row <= lastRow; ++row)
      EXPECT_EQ(f.Row(row), terminal.screen.Row(row)) << "row " << row;
  }
  void ExpectNoStatusRowsSent() {
    for (const char* text : {"Security Level", "[HOME] For Help", "Time Left", "[F6] Take"})
      EXPECT_EQ(f.line.sent().find(text), std::string::npos) << text;
  }

  SysopSessionFixture f;
  int64_t at = kSecond;
};

// --- The repaint ---

class RemoteRepaintTest : public RemoteSessionTest {
 protected:
  RemoteRepaintTest() {
    // A saved screen is 80 x 25 cells of two bytes, character then attribute. Cells 0 to 2 have
    // attribute 0, cells 3 to 9 have 0x1E and the rest 0x07, which gives the repaint three colour
    // runs to tell apart.
    for (int cell = 0; cell < 2000; ++cell) {
      saved[cell * 2] = static_cast<uint8_t>('a' + cell % 26);
      saved[cell * 2 + 1] = static_cast<uint8_t>(cell < 3 ? 0 : cell < 10 ? 0x1E : 0x07);
    }
  }
  std::string Characters() const {
    std::string text;
    // The repaint takes 22 full rows and 78 cells of row 23, 1838 in all. The blank and backspace
    // that follow fill column 79 and step back onto it, so column 80 of row 23 is not written.
    for (int cell = 0; cell < 23 * 80 - 2; ++cell)
      text.push_back(static_cast<char>(saved[cell * 2]));
    return text;
  }
  uint8_t saved[4000];
};

TEST_F(RemoteRepaintTest, WithoutAnsiTheCallerGetsAFormFeedAndTheCharactersOnly) {
  Start(2400, false);
  f.line.ClearSent();
  // The arguments after the saved cells are the column, row, foreground and background to end
  // with. With ANSI off they leave no trace in what the caller gets.
  f.door->io.RepaintScreen(saved, 5, 6, 14, 0);
  const std::string characters = Characters();
  const std::string expected = "\x0C" + characters + " \x08";
  EXPECT_EQ(characters.size(), 1838u);
  EXPECT_EQ(f.line.sent(), expected);
}

TEST_F(RemoteRepaintTest, WithAnsiTheFirstSgrComesAtTheFirstNonZeroAttribute) {
  Start(2400, true);
  f.line.ClearSent();
  f.door->io.RepaintScreen(saved, 5, 6, 14, 0);
  const std::string chars = Characters();
  // The stream opens in the final colour, 14 on 0. The three cells of attribute 0 bring no colour
  // change, cell 3 brings 0x1E for seven letters and cell 10 brings 0x07. After that come the
  // final colour, the blank with its backspace, and the cursor position.
  const std::string expected = Sgr(0x0E) + "\x1B[2J\x1B[H" + chars.substr(0, 3) + Sgr(0x1E) +
                               chars.substr(3, 7) + Sgr(0x07) + chars.substr(10) + Sgr(0x0E) +
                               " \x08" + Goto(5, 6);
  EXPECT_EQ(f.line.sent(), expected);
  // Cells of attribute 0 before it are painted in the colour just set.
  EXPECT_EQ(f.AttributeAt(1, 1), 0x0E);
  // Column 4 is cell 3, the first one with an attribute other than 0.
  EXPECT_EQ(f.AttributeAt(4, 1), 0x1E);
}

TEST_F(RemoteRepaintTest, ASavedScreenOfControlBytesReachesBothScreensAlike) {
  Start(2400, true);
  for (int cell = 0; cell < 2000; ++cell) {
    // Every byte value, the control bytes among them, in every attribute.
    saved[cell * 2] = static_cast<uint8_t>(cell % 32 == 31 ? '[' : cell * 11);
    // 5 is odd, so the attribute takes all 256 values before it repeats.
    saved[cell * 2 + 1] = static_cast<uint8_t>(cell * 5);
  }
  CallerTerminal terminal;
  f.line.ClearSent();
  f.door->io.RepaintScreen(saved, 40, 12, 7, 0);
  terminal.Show(f.line.sent());
  ExpectSameScreens(terminal);
  ExpectNoStatusRowsSent();
  EXPECT_NE(f.Row(24).find("Test Caller"), std::string::npos);
}

// --- The shell ---

class RemoteShellTest : public RemoteSessionTest {
 protected:
  RemoteShellTest() : inside(dir.path()) {}
  // The directory must be declared before inside, which is built from its path. Destruction runs
  // the other way round, so inside goes first.
  TempDir dir;
  ScopedCurrentDirectory inside;
};

TEST_F(RemoteShellTest, TheCallerIsToldAndItsBytesCollectWhileTheShellRuns) {
  Start(2400, false);
  f.door->io.DoorWrite("Choose: ");
  f.line.ClearSent();
  std::string sentWhileAway;
  std::size_t ringWhileAway = 0;
  // This callback stands in for the shell. Its return value says whether the program ran, and
  // events set with After fire while ProgramRunsFor lets the simulated time pass.
  f.sim.onRunProgram = [&](const char*) {
    // The message to the caller has already gone out when the program starts, so only bytes beyond
    // this size count as sent during the shell.
    const std::size_t before = f.line.sent().size();
    // The caller goes on typing; 1023 bytes is what the ring can hold.
    f.sim.After(2 * kSecond, [&] { f.line.Inject("1\r"); });
    f.sim.After(4 * kSecond, [&] { f.line.Inject(Letters(1021)); });
    f.sim.ProgramRunsFor(30 * kSecond);
    sentWhileAway = f.line.sent().substr(before);
    const SerialPort& port = f.door->serial.port();
    // Bytes are read at the head and stored at the tail. Adding 1024 keeps the difference right
    // once the tail has wrapped. A count of 1024 would look like 0, so 1023 is the most this can
    // show: here 2 bytes and then 1021.
    ringWhileAway = (port.rxTail - port.rxHead + 1024) % 1024;
    return true;
  };
  Extended(host::scan::kAltD);
  uint8_t key = 0;
  ASSERT_EQ(RunGetKey(&key), SysopSessionFixture::kReturned);
  // The wait that opened the shell is still running afterwards, and it returns the first byte the
  // caller typed meanwhile.
  EXPECT_EQ(key, '1');
  EXPECT_EQ(sentWhileAway, "");
  EXPECT_EQ(ringWhileAway, 1023u);
  EXPECT_EQ(f.sim.callerHangUpsTold(), 0) << "the caller stayed";
  const std::string& sent = f.line.sent();
  const std::string told = "\r\nYour sysop has dropped to DOS.....\r\n";
  ASSERT_EQ(sent.substr(0, told.size()), told);
  // Then the screen from before, characters only.
  EXPECT_EQ(sent.substr(told.size(), 9),
            "\x0C"
            "Choose: ");
  // After the message come one form feed, the 1838 characters, and the blank with its backspace.
  EXPECT_EQ(sent.size(), told.size() + 1 + 1838 + 2);
  EXPECT_EQ(sent.find("Type EXIT"), std::string::npos);
  ExpectNoStatusRowsSent();
  // The rest of what the caller typed waits in order.
  EXPECT_EQ(f.door->serial.ReadRemoteByte(), '\r');
  EXPECT_EQ(f.door->serial.ReadRemoteByte(), 'a');
}

TEST_F(RemoteShellTest, WithAnsiTheMessageIsYellowAndTheRepaintHasColours) {
  Start(2400, true);
  f.door->io.SetColor(10, 0);
  f.door->io.DoorWrite("Menu");
  f.sim.onRunProgram = [](const char*) { return true; };
  CallerTerminal terminal;
  // The caller's terminal needs the menu from before the shell too, since ClearSent removes those
  // bytes from the line's record.
  terminal.Show(f.line.sent());
  f.line.ClearSent();
  Extended(host::scan::kAltD);
  Keys("x");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  // Each line end goes out in colour 0x07, with the text colour set again after it, which is why
  // the two colours alternate around every CR LF.
  const std::string told = Sgr(0x0E) + Sgr(0x07) + "\r\n" + Sgr(0x0E) +
                           "Your sysop has dropped to DOS....." + Sgr(0x07) + "\r\n" + Sgr(0x0E);
  EXPECT_EQ(f.line.sent().substr(0, told.size()), told);
  terminal.Show(f.line.sent());
  ExpectSameScreens(terminal);
  EXPECT_EQ(f.AttributeAt(1, 1), 0x0A);
  // The yellow of the message does not stick: the door writes on in the colour set before the
  // shell.
  EXPECT_EQ(f.door->console.TextAttribute(), 0x0A);
}

TEST_F(RemoteShellTest, CarrierLostInTheShellIsNoticedByTheNextWait) {
  Start(2400, false);
  f.sim.onRunProgram = [&](const char*) {
    f.line.SetCarrier(false);
    f.sim.ProgramRunsFor(5 * kSecond);
    return true;
  };
  Extended(host::scan::kAltD);
  EXPECT_EQ(RunGetKey(), 0);
  // The shell went on; its sysop was told, once, that the caller had gone.
  EXPECT_EQ(f.sim.callerHangUpsTold(), 1);
  const std::string& sent = f.line.sent();
  EXPECT_NE(sent.find("Loss of Carrier Detected!  Returning to BBS!"), std::string::npos);
  // The screen came back before the message.
  EXPECT_LT(sent.find('\x0C'), sent.find("Loss of Carrier"));
}

TEST_F(RemoteShellTest, AShellThatFailsOrDiesLeavesBothScreensAlike) {
  Start(2400, true);
  f.door->io.SetColor(11, 1);
  f.door->io.DoorWriteLn("Line one");
  f.door->io.DoorWrite("Line two");
  CallerTerminal terminal;
  terminal.Show(f.line.sent());
  f.line.ClearSent();
  int runs = 0;
  // The first Alt-D gets false and the second true, so one session covers a program that fails and
  // one that runs.
  f.sim.onRunProgram = [&](const char*) { return ++runs == 1 ? false : true; };
  Extended(host::scan::kAltD);
  Extended(host::scan::kAltD);
  Keys("x");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  EXPECT_EQ(runs, 2);
  terminal.Show(f.line.sent());
  ExpectSameScreens(terminal);
  EXPECT_EQ(f.Row(1), Padded("Line one"));
  EXPECT_EQ(f.Row(2), Padded("Line two"));
}

// --- The split-screen chat with a caller ---

class RemoteChatTest : public RemoteSessionTest {
 protected:
  // The divider is on row 11, with the sysop's text above it and the caller's from row 12 on. The
  // 13 characters of the title start at column 33. The sequence ends at column 1 of row 1 in 0x0F,
  // where the sysop's typing begins.
  std::string Opening() const {
    // The form feed for BBS terminals, the clear and home for VT-type ones.
    const std::string divider = Goto(1, 11);
    return "\x0C\x1B[2J\x1B[H" + divider + Sgr(0x0E) + std::string(80, '\xCD') + Goto(33, 11) +
           "[" + Sgr(0x0A) + " Chat Mode " + Sgr(0x0E) + "]" + Goto(1, 1) + Sgr(0x0F);
  }
};

TEST_F(RemoteChatTest, EachSideSetsItsColourAndCursorOnlyWhenItTakesOver) {
  Start(2400, true);
  f.line.ClearSent();
  Extended(host::scan::kF10);
  Caller("hi");
  Keys("yo");
  Caller("!");
  Keys("\x1B");
  // Leaving the chat does not end GetKey, so one more key is needed to make it return.
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  // "hi" fills columns 1 and 2 of row 12, so the caller's "!" is sent to column 3 after the
  // sysop's turn. The last colour and position come from the ESC key itself, which counts as the
  // sysop taking over.
  const std::string expected = Opening() + Sgr(0x0B) + Goto(1, 12) + "hi" + Sgr(0x0F) + Goto(1, 1) +
                               "yo" + Sgr(0x0B) + Goto(3, 12) + "!" + Sgr(0x0F) + Goto(3, 1);
  EXPECT_EQ(f.line.sent().substr(0, expected.size()), expected);
  // ESC ended it: the repaint follows at once, no message.
  const std::string repaint = Sgr(0x07) + "\x1B[2J\x1B[H";
  EXPECT_EQ(f.line.sent().substr(expected.size(), repaint.size()), repaint);
}

TEST_F(RemoteChatTest, TheCallersEscFormFeedAndNul) {
  Start(2400, true);
  Extended(host::scan::kF10);
  // Half a second after F10 the opening has been sent, and clearing it leaves only the typing to
  // compare.
  f.sim.At(at - kSecond / 2, [this] { f.line.ClearSent(); });
  // ESC is placed like any other byte; Ctrl-L is dropped; 0 is written.
  Caller(
      std::string("a\x1B"
                  "b\x0C"
                  "c\0d",
                  7));
  Keys("s");
  Keys("\x1B");
  std::string sent;
  At([&] { sent = f.line.sent(); });
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  // Everything before the sysop's first colour change is the caller's turn: seven bytes came in
  // and six were placed, the form feed being left out. The length is given because the zero byte
  // would otherwise end the string early.
  EXPECT_EQ(sent.substr(0, sent.find(Sgr(0x0F))), Sgr(0x0B) + Goto(1, 12) +
                                                      std::string("a\x1B"
                                                                  "bc\0d",
                                                                  6));
  // Six bytes placed: the sysop's first key and then the caller's next start
  // where each left off.
  EXPECT_NE(sent.find(Goto(1, 1) + "s"), std::string::npos);
}

TEST_F(RemoteChatTest, ANulAfterAHotKeyCountsAsTheSysopsAndIsIgnored) {
  Start(2400, true);
  Extended(host::scan::kF10);
  Keys("s");
  Extended(host::scan::kF7);  // GetKey goes on waiting after it
  Caller(std::string("\0", 1));
  Caller("c");
  Keys("\x1B");
  std::string sent;
  At([&] { sent = f.line.sent(); });
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  const std::string callerColour = Sgr(0x0B);
  // The caller's colour follows the "s" directly and "c" is the first byte after it. A zero byte
  // treated as the caller's would have switched sides earlier and stood before the "c".
  const std::string tail = "s" + callerColour + Goto(1, 12) + "c";
  EXPECT_NE(sent.find(tail), std::string::npos);
  EXPECT_EQ(f.door->session.minutesAllowed, 65);
}

TEST_F(RemoteChatTest, DelFromEitherSideErasesAsBackspaceOnBothScreens) {
  Start(2400, true);
  Extended(host::scan::kF10);
  // The literal is split after \x7F because c is a hex digit and would be read as part of the
  // escape.
  Caller(
      "ab\x7F"
      "c");
  Keys(
      "xy\x7F"
      "z");
  Caller("d");
  std::string sent, sysopRow, callerRow;
  // The rows are read before ESC, since the repaint at the end of the chat replaces them.
  At([&] {
    sent = f.line.sent();
    sysopRow = f.Row(1);
    callerRow = f.Row(12);
  });
  Keys("\x1B");
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  // In the split screen an erase goes out as backspace, blank, backspace. "ab" less one letter
  // plus "c" leaves two columns in use, so the next byte belongs in column 3.
  EXPECT_NE(sent.find(Goto(1, 12) + "ab\x08 \x08" + "c"), std::string::npos);
  EXPECT_NE(sent.find(Goto(1, 1) + "xy\x08 \x08" + "z"), std::string::npos);
  // The columns stayed true: the caller's next byte goes right after the c.
  EXPECT_NE(sent.find(Goto(3, 12) + "d"), std::string::npos);
  EXPECT_EQ(sent.find('\x7F'), std::string::npos);
  EXPECT_EQ(sysopRow, Padded("xz"));
  EXPECT_EQ(callerRow, Padded("acd"));
}

TEST_F(RemoteChatTest, TheCallersReturnOnRow21ClearsItsHalf) {
  Start(2400, true);
  Extended(host::scan::kF10);
  std::string lines;
  // The ten lines fill rows 12 to 21, and the return after the last one has no further row to go
  // to.
  for (int row = 12; row <= 21; ++row) lines += "caller " + std::to_string(row) + "\r";
  Caller(lines + "on");
  std::string row12, row15, row16, row17;
  uint8_t attribute = 0;
  CallerTerminal terminal;
  At([&] {
    row12 = f.Row(12);
    row15 = f.Row(15);
    row16 = f.Row(16);
    row17 = f.Row(17);
    attribute = f.AttributeAt(1, 12);
    terminal.Show(f.line.sent());
    ExpectSameScreens(terminal);
  });
  Keys("\x1B");
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  // The last four lines, 18 to 21, are written again on rows 12 to 15 and typing goes on at row
  // 16. Row 17, which held "caller 17", must be blank.
  EXPECT_EQ(row12, Padded("caller 18"));
  EXPECT_EQ(row15, Padded("caller 21"));
  EXPECT_EQ(row16, Padded("on"));
  EXPECT_EQ(row17, std::string(80, ' '));
  EXPECT_EQ(attribute, 0x0B);
  // The clearing: ten times ESC [ K and a line end.
  EXPECT_NE(f.line.sent().find(Goto(1, 12) + "\x1B[K" + Sgr(0x07) + "\r\n" + Sgr(0x0B) + "\x1B[K"),
            std::string::npos);
}

TEST_F(RemoteChatTest, HostileCallerInputKeepsBothScreensAlikeAndTheStatusRowsLocal) {
  Start(2400, true);
  CallerTerminal terminal;
  Extended(host::scan::kF10);
  std::string hostile = Letters(1000);
  // A blank in every 37th place gives the word wrap something to break at.
  for (int i = 0; i < 1000; i += 37) hostile[static_cast<std::size_t>(i)] = ' ';
  // These bytes include sequences that would move to row 24, clear the screen or save the cursor,
  // a parameter of 300 digits and a long run of ESC. Whatever they do, they must do the same on
  // both screens and leave the sysop's row 24 standing.
  hostile += std::string("\0\0\x0C\x0C", 4) + "\x1B[24;1HX\x1B[2J\x1B[99B\x1B[s\x1B[u\x1B[1;5;31m" +
             "\x1B[" + std::string(300, '9') + "m" + std::string(200, '\x1B') + "\x07\x09\x7F";
  Caller(hostile);
  Caller(Letters(1000, 'A'));
  Keys("sysop typing");
  At([&] {
    terminal.Show(f.line.sent());
    ExpectSameScreens(terminal);
    EXPECT_NE(f.Row(24).find("Test Caller"), std::string::npos);
  });
  Keys("\x1B");
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  ExpectNoStatusRowsSent();
}

TEST_F(RemoteChatTest, TheSysopsEscEndsTheChatWhileTheCallerKeepsTyping) {
  Start(2400, true);
  Extended(host::scan::kF10);
  Caller(Letters(900));  // some three seconds of typing at the line's pace
  // This puts the ESC half a second after the caller starts, while most of the 900 letters are
  // still to come.
  at -= kSecond / 2;
  const int64_t escAt = at;
  Keys("\x1B");
  // After the chat GetKey goes on and returns the caller's next byte.
  uint8_t key = 0;
  ASSERT_EQ(RunGetKey(&key), SysopSessionFixture::kReturned);
  // Fewer than 1024 bytes have come in, so the ring has not wrapped and its head equals the number
  // of bytes read. With the head at 53 the last byte read is number 52, and 52 % 26 = 0 gives 'a'.
  // Any input before the letters would shift this.
  EXPECT_EQ(key, 'a' + (f.door->serial.port().rxHead - 1) % 26);
  EXPECT_FALSE(f.door->session.chatActive);
  EXPECT_LT(f.sim.now(), escAt + kSecond / 10);
  EXPECT_GT(f.line.pendingInput(), 0u);
}

TEST_F(RemoteChatTest, CarrierLossInTheSplitScreenEndsTheDoorWhileNobodyTypes) {
  Start(2400, true);
  Extended(host::scan::kF10);
  Caller("hello");
  const int64_t dropAt = at;
  At([this] { f.line.SetCarrier(false); });
  Keys("x");  // never read: the door has ended by then
  EXPECT_EQ(RunGetKey(), 0);
  // The timer ticks 18.2 times a second, so an eighteenth of a second is just over one tick.
  EXPECT_LE(f.sim.now() - dropAt, kSecond / 18) << "within one timer tick";
  EXPECT_EQ(f.line.sent().find("Loss of Carrier"), std::string::npos)
      << "the chat's end says nothing";
}

// ANSI off but the caller's terminal answers the probe: the layout is the
// sysop's only, the caller's stream carries no escape sequence.
TEST_F(RemoteChatTest, WithoutAnsiAfterAYesFromTheProbeTheCallerGetsPlainText) {
  Start(2400, false);
  Extended(host::scan::kF10);
  Caller("\x1B[12;40R");
  at += kSecond;  // the probe's quiet second
  Caller("hi");
  // The 79 letters hold no blank to break at, so the Z simply starts a new row.
  Keys("yo\r" + Letters(79) + "Z");
  std::string divider;
  At([&] { divider = f.Row(11); });
  Keys("\x1B");
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  EXPECT_EQ(divider.substr(32, 13), "[ Chat Mode ]");
  const std::string& sent = f.line.sent();
  const std::string probe = "\x1B[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08";
  ASSERT_EQ(sent.substr(0, probe.size()), probe);
  // The search starts after the probe, whose query holds the one ESC allowed in the stream.
  EXPECT_EQ(sent.find('\x1B', probe.size()), std::string::npos);
  // With no cursor moves to part them, the caller's "hi" and the sysop's "yo" run together in the
  // order they were typed.
  const std::string chat =
      "\x0C"
      "hiyo\r\n" +
      Letters(79) + "\r\nZ";
  EXPECT_EQ(sent.substr(probe.size(), chat.size()), chat);
}

// --- Line mode ---

class LineModeTest : public RemoteSessionTest {
 protected:
  // F10 with ANSI off and a caller that does not answer: line mode after 3 s.
  void OpenLineMode() {
    Start(2400, false);
    f.door->io.DoorWrite("Menu text");
    Extended(host::scan::kF10);
    // With the second that Extended adds, the next event comes four seconds after F10. A caller's
    // byte sent sooner could be taken as the answer to the probe.
    at += 3 * kSecond;
  }
  static constexpr const char* kEntered = "\r\nChat mode entered..........\r\n\r\n";
  std::string AfterEntered() const {
    const std::size_t at = f.line.sent().find(kEntered);
    // An absent opening line gives an empty text, so the comparison in the test fails instead of
    // substr throwing.
    return at == std::string::npos ? "" : f.line.sent().substr(at + std::strlen(kEntered));
  }
};

TEST_F(LineModeTest, BothSidesTypeIntoOneTextThatEndsWithAPauseAndTheRepaint) {
  OpenLineMode();
  Caller("hi there\r");
  Keys(
      "yes \x08"
      "!\r");
  Keys("\x1B");
  std::string halfway, after;
  // The end message stays up for a moment before the repaint. One look half a second after ESC
  // finds the message, and one a second later finds the menu back.
  at -= kSecond / 2;
  At([&] { halfway = f.Text(); });
  At([&] { after = f.Text(); });
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  // In line mode Return sends two line ends, which leaves a blank row after each side's text.
  const std::string typed = "hi there\r\n\r\nyes \x08!\r\n\r\n\r\nChat mode ended..........\r\n";
  EXPECT_EQ(AfterEntered().substr(0, typed.size()), typed);
  EXPECT_NE(halfway.find("Chat mode ended.........."), std::string::npos);
  EXPECT_EQ(after.substr(0, 10), "Menu text\n");
  EXPECT_FALSE(f.door->session.chatActive);
}

TEST_F(LineModeTest, DelFromEitherSideIsSentAndShownAsBackspace) {
  OpenLineMode();
  Caller("ab\x7F!\r");
  Keys("cd\x7F\r");
  Keys("\x1B");
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  // DEL becomes a bare backspace here, without the blank that wipes the letter in the split
  // screen.
  const std::string typed = "ab\x08!\r\n\r\ncd\x08\r\n\r\n";
  EXPECT_EQ(AfterEntered().substr(0, typed.size()), typed);
}

TEST_F(LineModeTest, ACharacterInColumn80MovesTheLastWordDown) {
  OpenLineMode();
  Caller(Letters(70) + " " + Letters(8, 'A') + "X");
  Keys(Letters(79, 'a') + "Y");  // no blank: the row just goes on
  Keys("\x1B");
  std::string screen;
  at -= kSecond / 2;
  At([&] { screen = f.Text(); });
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  std::string erase;
  // 70 letters, a blank and 8 letters fill 79 columns, so the X would land in column 80. The eight
  // letters are erased one at a time and sent again on the next row with the X behind them.
  for (int i = 0; i < 8; ++i) erase += "\x08 \x08";
  const std::string wrapped =
      Letters(70) + " " + Letters(8, 'A') + erase + " \r\n" + Letters(8, 'A') + "X";
  EXPECT_EQ(AfterEntered().substr(0, wrapped.size()), wrapped);
  // The sysop's letters fill that row to column 80 and go on below.
  const std::string sysop = Letters(79);
  const std::string callerWord = Letters(8, 'A');
  EXPECT_NE(
      screen.find("\n" + callerWord + "X" + sysop.substr(0, 71) + "\n" + sysop.substr(71) + "Y\n"),
      std::string::npos)
      << screen;
}

TEST_F(LineModeTest, FormFeedsAndNulsFromEitherSideAreWrittenAsTheyCome) {
  OpenLineMode();
  Caller(
      std::string("a\0b\x0C"
                  "c",
                  5));
  Keys(
      "d\x0C"
      "e");
  Keys("\x1B");
  std::string screen;
  at -= kSecond / 2;
  At([&] { screen = f.Text(); });
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  // Five bytes from the caller and three from the sysop arrive unchanged, form feeds included,
  // whereas the split screen drops the caller's.
  EXPECT_EQ(AfterEntered().substr(0, 8), std::string("a\0b\x0C"
                                                     "cd\x0C"
                                                     "e",
                                                     8));
  // Each form feed cleared the window: only what came after the last one is left.
  EXPECT_EQ(screen.substr(0, 2), "e\n");
}

TEST_F(LineModeTest, TheStatusRowsAreRefreshedOnceAMinute) {
  OpenLineMode();
  // The look at the status row comes 130 seconds into the simulation, past the second full minute
  // and well short of the third.
  at += 125 * kSecond;
  std::string status;
  At([&] { status = f.Row(24); });
  Keys("\x1B");
  Keys("q");
  ASSERT_EQ(RunGetKey(), SysopSessionFixture::kReturned);
  EXPECT_NE(status.find("Time On  :   2"), std::string::npos) << status;
}

TEST_F(LineModeTest, CarrierLossEndsTheProgramWithoutAMessage) {
  OpenLineMode();
  Caller("bye");
  At([this] { f.line.SetCarrier(false); });
  EXPECT_EQ(RunGetKey(), 0);
  // A carrier loss in the plain key wait does announce itself, so this silence is particular to
  // the chat.
  EXPECT_EQ(f.line.sent().find("Loss of Carrier"), std::string::npos);
  EXPECT_EQ(f.Text().find("Loss of Carrier"), std::string::npos);
  EXPECT_NE(AfterEntered().find("bye"), std::string::npos);
}

// --- The probe ---

class ProbeTest : public RemoteSessionTest {
 protected:
  bool Probe(int64_t* waited = nullptr) {
    bool answer = false;
    const int64_t start = f.sim.now();
    EXPECT_EQ(f.Run([&] { answer = f.door->chat.DetectAnsi(); }), SysopSessionFixture::kReturned);
    if (waited) *waited = f.sim.now() - start;
    return answer;
  }
  // Reading empties the ring, so a second call returns only what has come in since.
  std::string Ring() {
    std::string text;
    while (f.door->serial.ByteWaiting())
      text.push_back(static_cast<char>(f.door->serial.ReadRemoteByte()));
    return text;
  }
  // The query ESC [6n asks a terminal for its cursor position. One that shows the four bytes as
  // text has them wiped by the four groups of backspace, blank, backspace.
  const std::string kProbe = "\x1B[6n\x08 \x08\x08 \x08\x08 \x08\x08 \x08";
};

TEST_F(ProbeTest, AnAnswerBeginningWithEscIsAYesAndIsReadToItsEnd) {
  Start(2400, false);
  // These bytes are in the ring before the probe starts. The answer is still yes and the ring ends
  // up empty, so the probe must discard old input before it waits.
  f.line.Inject("stale bytes");
  f.Settle();
  f.line.ClearSent();
  f.sim.After(kSecond / 2, [this] { f.line.Inject("\x1B[12;40R"); });
  f.sim.After(kSecond, [this] { f.line.Inject("R"); });  // more within a second
  int64_t waited = 0;
  EXPECT_TRUE(Probe(&waited));
  EXPECT_EQ(f.line.sent(), kProbe);
  EXPECT_EQ(Ring(), "");
  // The answer's last byte, then a quiet second.
  EXPECT_GT(waited, 2 * kSecond - kSecond / 10);
  EXPECT_LT(waited, 2 * kSecond + kSecond / 10);
}

TEST_F(ProbeTest, AnotherFirstByteIsANoAndTheRestStaysInTheRing) {
  Start(2400, false);
  f.sim.After(kSecond, [this] { f.line.Inject("xyz"); });
  EXPECT_FALSE(Probe());
  // Only the x was used to decide; the probe leaves the rest for the next reader.
  EXPECT_EQ(Ring(), "yz");
}

TEST(ProbeWaitTest, SilenceIsANoAfterSixSecondsBelow2400AndThreeFrom2400) {
  struct Case {
    int32_t baud;
    double seconds;
  };
  for (const Case c : {Case{300, 6}, Case{1200, 6}, Case{2400, 3}, Case{38400, 3}}) {
    SCOPED_TRACE(c.baud);
    SysopSessionFixture f;
    f.Start(c.baud);
    f.door->session.ansiEnabled = false;
    // Starting from true shows that the false below was really returned.
    bool answer = true;
    EXPECT_EQ(f.Run([&] { answer = f.door->chat.DetectAnsi(); }), SysopSessionFixture::kReturned);
    EXPECT_FALSE(answer);
    // Counted as 18 ticks a second of a clock that ticks 18.2 times.
    EXPECT_NEAR(double(f.sim.now()) / kSecond, c.seconds * 18 / 18.2, 0.06);
  }
}

TEST_F(ProbeTest, CarrierLossWhileWaitingEndsTheProgramWithoutAMessage) {
  for (const bool answered : {false, true}) {
    SCOPED_TRACE(answered);
    SysopSessionFixture fresh;
    fresh.Start(1200);
    fresh.door->session.ansiEnabled = false;
    // With an answer begun, the carrier drops while the probe reads the rest of it; without one,
    // it drops during the wait for the first byte.
    if (answered) fresh.sim.After(kSecond / 2, [&] { fresh.line.Inject("\x1B["); });
    fresh.sim.After(kSecond, [&] { fresh.line.SetCarrier(false); });
    EXPECT_EQ(fresh.Run([&] { fresh.door->chat.DetectAnsi(); }), 0);
    // The full wait at 1200 baud is about six seconds, so ending before two shows that the loss
    // itself stopped it.
    EXPECT_LT(fresh.sim.now(), 2 * kSecond);
    EXPECT_EQ(fresh.line.sent().find("Loss of Carrier"), std::string::npos);
    EXPECT_EQ(fresh.Text().find("Loss of Carrier"), std::string::npos);
  }
}

TEST_F(ProbeTest, ALocalSessionIsAYesWithNothingSent) {
  // A baud rate of 0 makes the session local. The answer is yes even though ANSI is switched off.
  Start(0, false);
  EXPECT_TRUE(Probe());
  EXPECT_EQ(f.line.sent(), "");
}

}  // namespace
}  // namespace quorvane
