/*
 * Feeds terminal input to TerminalKeyDecoder and compares the PC keystrokes that come out, each an
 * ASCII byte with a scan code. Input is either characters, among them raw escape sequences, or key
 * codes as ncurses reports them. Most tests are tables that Check runs through Decode, comparing
 * the results as hex text. The Alt letter test calls KeyOfAltCharacter directly, and the queue
 * test drives a decoder itself so that it can hold back from taking keys.
 */
#include "host/linux/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include <string>
#include <vector>

namespace quorvane::host {
namespace {

// Settle has to come after the last input: until then an Esc may be the start of a longer sequence
// and is held back. The cases that end in a lone Esc or in a cut-off "Esc [" depend on it. Keys
// are taken only at the end, so a case must not produce more of them than the decoder's queue
// holds.
std::vector<Keystroke> Decode(const std::vector<TerminalInput>& inputs) {
  TerminalKeyDecoder decoder;
  for (const TerminalInput& input : inputs) decoder.Feed(input);
  decoder.Settle();
  std::vector<Keystroke> keys;
  Keystroke key;
  while (decoder.Take(key)) keys.push_back(key);
  return keys;
}

// Goes by the string's length, so a NUL is an input like any other. Ctrl+Space needs this, and
// builds its string with an explicit length because a literal would end at the NUL.
std::vector<TerminalInput> Characters(const std::u32string& text) {
  std::vector<TerminalInput> inputs;
  for (const char32_t c : text) inputs.push_back({TerminalInput::Kind::kCharacter, c, nullptr});
  return inputs;
}

// The name is for keys whose codes ncurses hands out at run time, above KEY_MAX; the fixed KEY_
// codes go without one.
TerminalInput Code(int code, const char* name = nullptr) {
  return {TerminalInput::Kind::kKeyCode, static_cast<uint32_t>(code), name};
}

// Enter reads as "0D/1C ", which makes a failed comparison legible. An empty list gets a text of
// its own, so that a case expecting no key does not fail with a blank message.
std::string Describe(const std::vector<Keystroke>& keys) {
  std::string text;
  char part[16];
  for (const Keystroke& key : keys) {
    std::snprintf(part, sizeof(part), "%02X/%02X ", key.ascii, key.scan);
    text += part;
  }
  return text.empty() ? "(none)" : text;
}

struct Case {
  const char* what;
  std::vector<TerminalInput> input;
  std::vector<Keystroke> expected;
};

// Decode makes a new decoder for each case, so an unfinished sequence cannot leak into the next
// one. A failed case does not stop the rest.
void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(Describe(Decode(c.input)), Describe(c.expected)) << c.what;
  }
}

// Some control bytes are also keys of their own, and the key wins: 0x08 gives the Backspace scan
// code 0x0E, not that of H. Characters known to code page 437 but not typed by a plain PC key
// carry scan code 0, and those outside it give no keystroke.
TEST(TerminalKeysTest, CharactersAndControlKeys) {
  Check({
      {"Enter", Characters(U"\r"), {{0x0D, 0x1C}}},
      {"Backspace as DEL", Characters(U"\x7F"), {{0x08, 0x0E}}},
      {"Backspace as Ctrl+H", Characters(U"\b"), {{0x08, 0x0E}}},
      {"Tab", Characters(U"\t"), {{0x09, 0x0F}}},
      {"Esc alone", Characters(U"\x1B"), {{0x1B, 0x01}}},
      {"Ctrl+A", Characters(U"\x01"), {{0x01, 0x1E}}},
      {"Ctrl+Z", Characters(U"\x1A"), {{0x1A, 0x2C}}},
      {"Ctrl+Space", Characters(std::u32string(1, U'\0')), {{0x00, 0x03}}},
      {"letters and digits",
       Characters(U"aA1 "),
       {{'a', 0x1E}, {'A', 0x1E}, {'1', 0x02}, {' ', 0x39}}},
      {"shifted punctuation", Characters(U"?|~"), {{'?', 0x35}, {'|', 0x2B}, {'~', 0x29}}},
      {"a code page 437 letter", Characters(U"\u00E9"), {{0x82, 0}}},
      {"a box-drawing character", Characters(U"\u2550"), {{0xCD, 0}}},
      {"a character outside code page 437", Characters(U"\u20AC"), {}},
  });
}

// An Esc directly before a character that has an Alt form merges with it into one key with ASCII
// 0. Without such a form, as with "!", both come out in order as separate keys. "[" is ambiguous,
// being Alt+[ as well as the start of a sequence, and counts as the former only when nothing
// follows.
TEST(TerminalKeysTest, AltKeysFromEscapePrefix) {
  Check({
      {"Alt+D",
       Characters(U"\x1B"
                  U"d"),
       {{0, 0x20}}},
      {"Alt+D with Shift",
       Characters(U"\x1B"
                  U"D"),
       {{0, 0x20}}},
      {"Alt+1",
       Characters(U"\x1B"
                  U"1"),
       {{0, 0x78}}},
      {"Alt+0",
       Characters(U"\x1B"
                  U"0"),
       {{0, 0x81}}},
      {"Alt+Backspace", Characters(U"\x1B\x7F"), {{0, 0x0E}}},
      {"Esc then a character with no Alt form", Characters(U"\x1B!"), {{0x1B, 0x01}, {'!', 0x02}}},
      {"Esc twice", Characters(U"\x1B\x1B"), {{0x1B, 0x01}, {0x1B, 0x01}}},
      {"Esc before a decoded key is Alt", {Characters(U"\x1B")[0], Code(KEY_UP)}, {{0, 0x98}}},
      {"Alt+[ cut short", Characters(U"\x1B["), {{0, 0x1A}}},
  });
}

TEST(TerminalKeysTest, AltLettersGiveTheirPcScanCodes) {
  // The PC keyboard's letter rows and the scan code each row starts at.
  const struct {
    const char* letters;
    uint8_t firstScan;
  } rows[] = {{"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
  for (const auto& row : rows) {
    for (int i = 0; row.letters[i]; ++i) {
      Keystroke key;
      ASSERT_TRUE(KeyOfAltCharacter(static_cast<char32_t>(row.letters[i]), key)) << row.letters[i];
      EXPECT_EQ(key.ascii, 0) << row.letters[i];
      // Scan codes run on along a keyboard row: "d" is at index 2 of the second row, so 0x1E + 2 =
      // 0x20, the same code that Esc followed by "d" gives.
      EXPECT_EQ(key.scan, row.firstScan + i) << "Alt+" << row.letters[i];
    }
  }
}

// Terminals spell the same key differently, so several sequences lead to one scan code. The number
// after the semicolon is 1 plus the modifier bits (Shift 1, Alt 2, Ctrl 4): in "21;5~" the 21 is
// F10 and the 5 is Ctrl, giving 0x67. The Linux console's F1 is an exception to the usual form,
// since its second "[" does not end the sequence.
TEST(TerminalKeysTest, EscapeSequences) {
  Check({
      {"F1 (SS3)", Characters(U"\x1BOP"), {{0, 0x3B}}},
      {"F4 (SS3)", Characters(U"\x1BOS"), {{0, 0x3E}}},
      {"F5", Characters(U"\x1B[15~"), {{0, 0x3F}}},
      {"F6", Characters(U"\x1B[17~"), {{0, 0x40}}},
      {"F7", Characters(U"\x1B[18~"), {{0, 0x41}}},
      {"F9", Characters(U"\x1B[20~"), {{0, 0x43}}},
      {"F10", Characters(U"\x1B[21~"), {{0, 0x44}}},
      {"F12", Characters(U"\x1B[24~"), {{0, 0x86}}},
      {"F1 of the Linux console", Characters(U"\x1B[[A"), {{0, 0x3B}}},
      {"Home (CSI H)", Characters(U"\x1B[H"), {{0, 0x47}}},
      {"Home (CSI 1 ~)", Characters(U"\x1B[1~"), {{0, 0x47}}},
      {"Home (SS3 H)", Characters(U"\x1BOH"), {{0, 0x47}}},
      {"Up", Characters(U"\x1B[A"), {{0, 0x48}}},
      {"Up in application mode", Characters(U"\x1BOA"), {{0, 0x48}}},
      {"Left", Characters(U"\x1B[D"), {{0, 0x4B}}},
      {"Right", Characters(U"\x1B[C"), {{0, 0x4D}}},
      {"Down", Characters(U"\x1B[B"), {{0, 0x50}}},
      {"PgUp", Characters(U"\x1B[5~"), {{0, 0x49}}},
      {"PgDn", Characters(U"\x1B[6~"), {{0, 0x51}}},
      {"End", Characters(U"\x1B[F"), {{0, 0x4F}}},
      {"Ins", Characters(U"\x1B[2~"), {{0, 0x52}}},
      {"Del", Characters(U"\x1B[3~"), {{0, 0x53}}},
      {"Shift+Tab", Characters(U"\x1B[Z"), {{0, 0x0F}}},
      {"Ctrl+Right", Characters(U"\x1B[1;5C"), {{0, 0x74}}},
      {"Shift+F1", Characters(U"\x1B[1;2P"), {{0, 0x54}}},
      {"Ctrl+F10", Characters(U"\x1B[21;5~"), {{0, 0x67}}},
      {"Alt+F9", Characters(U"\x1B[20;3~"), {{0, 0x70}}},
      {"keypad Enter", Characters(U"\x1BOM"), {{0x0D, 0x1C}}},
      {"keypad 7 in application mode", Characters(U"\x1BOw"), {{'7', 0x47}}},
      {"keys after a sequence",
       Characters(U"\x1B[A"
                  U"12"),
       {{0, 0x48}, {'1', 0x02}, {'2', 0x03}}},
  });
}

// A report must be swallowed up to its final byte, or its digits would show up as typed keys. That
// holds for an overlong sequence too: everything through "~" is dropped, and the "a" after it is
// typed normally.
TEST(TerminalKeysTest, TerminalReportsTypeNothing) {
  Check({
      {"focus in", Characters(U"\x1B[I"), {}},
      {"device attributes", Characters(U"\x1B[?1;2c"), {}},
      {"cursor position report", Characters(U"\x1B[12;40R"), {}},
      {"bracketed paste start", Characters(U"\x1B[200~"), {}},
      {"an overlong sequence", Characters(U"\x1B[11111111111111111111111111111~a"), {{'a', 0x1E}}},
  });
}

// Function keys come in groups of twelve per modifier: KEY_F(13) is Shift+F1, KEY_F(25) Ctrl+F1
// and KEY_F(49) Alt+F1. The codes above KEY_MAX are arbitrary here, because the terminfo name
// identifies the key; its last digit is the same modifier number as in the sequences, 5 for Ctrl
// and 3 for Alt.
TEST(TerminalKeysTest, KeyCodesFromNcurses) {
  Check({
      {"F1", {Code(KEY_F(1))}, {{0, 0x3B}}},
      {"F6", {Code(KEY_F(6))}, {{0, 0x40}}},
      {"F10", {Code(KEY_F(10))}, {{0, 0x44}}},
      {"F11", {Code(KEY_F(11))}, {{0, 0x85}}},
      {"Shift+F1 (xterm's F13)", {Code(KEY_F(13))}, {{0, 0x54}}},
      {"Ctrl+F1 (xterm's F25)", {Code(KEY_F(25))}, {{0, 0x5E}}},
      {"Alt+F1 (xterm's F49)", {Code(KEY_F(49))}, {{0, 0x68}}},
      {"Home", {Code(KEY_HOME)}, {{0, 0x47}}},
      {"Up", {Code(KEY_UP)}, {{0, 0x48}}},
      {"PgUp", {Code(KEY_PPAGE)}, {{0, 0x49}}},
      {"Left", {Code(KEY_LEFT)}, {{0, 0x4B}}},
      {"Right", {Code(KEY_RIGHT)}, {{0, 0x4D}}},
      {"End", {Code(KEY_END)}, {{0, 0x4F}}},
      {"Down", {Code(KEY_DOWN)}, {{0, 0x50}}},
      {"PgDn", {Code(KEY_NPAGE)}, {{0, 0x51}}},
      {"Ins", {Code(KEY_IC)}, {{0, 0x52}}},
      {"Del", {Code(KEY_DC)}, {{0, 0x53}}},
      {"Backspace", {Code(KEY_BACKSPACE)}, {{0x08, 0x0E}}},
      {"keypad Enter", {Code(KEY_ENTER)}, {{0x0D, 0x1C}}},
      {"Ctrl+Up by its terminfo name", {Code(KEY_MAX + 7, "kUP5")}, {{0, 0x8D}}},
      {"Alt+Right by its terminfo name", {Code(KEY_MAX + 8, "kRIT3")}, {{0, 0x9D}}},
      {"an unknown named key", {Code(KEY_MAX + 9, "kxOUT")}, {}},
      {"a key with no PC form", {Code(KEY_HELP)}, {}},
  });
}

// Nothing is taken while the 100 keys go in, so the queue must fill up. The test does not fix its
// capacity, only that some keys survive intact and some are dropped.
TEST(TerminalKeysTest, MoreKeysThanTheQueueHoldsAreDroppedNotOverrun) {
  TerminalKeyDecoder decoder;
  for (int i = 0; i < 100; ++i) decoder.Feed({TerminalInput::Kind::kCharacter, U'x', nullptr});
  int taken = 0;
  Keystroke key;
  while (decoder.Take(key)) {
    EXPECT_EQ(key.ascii, 'x');
    ++taken;
  }
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 100);
}

}  // namespace
}  // namespace quorvane::host
