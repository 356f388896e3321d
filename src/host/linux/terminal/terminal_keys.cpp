/*
 * Turns what ncurses delivers, plain characters and key codes, into BIOS keystrokes: a character
 * byte and a scan code, with character 0 for extended keys. Characters after an ESC are collected
 * in the decoder and judged by DecodeEscapeSequence each time one arrives, until they form a key
 * or turn out not to be one. Settle resolves an ESC that no further input completes. Finished keys
 * wait in a ring queue until Take fetches them, in the order they were recognised.
 */
#include "host/linux/terminal/terminal_keys.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <cstring>

#include "host/line/cp437.h"

namespace quorvane::host {
namespace {

constexpr Keystroke kEsc{0x1B, 0x01};
constexpr Keystroke kEnter{0x0D, 0x1C};
constexpr Keystroke kBackspace{0x08, 0x0E};
constexpr Keystroke kShiftTab{0x00, 0x0F};

// The US keyboard: the character of each scan code, unshifted and shifted.
constexpr char kUnshifted[] =
    "\0\x1B"
    "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./";
constexpr char kShifted[] =
    "\0\x1B"
    "!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";
constexpr uint8_t kSpaceScan = 0x39;

// The index into both tables is the scan code, so 'a' and 'A' both give 1Eh. Zero entries hold the
// places of keys without a character (1Dh, 2Ah); that is why c == 0 is answered before the search.
// 0 means no key has the character.
uint8_t ScanOf(char c) {
  if (c == ' ') return kSpaceScan;
  if (c == 0) return 0;
  for (uint8_t scan = 1; scan < sizeof(kUnshifted) - 1; ++scan)
    if (kUnshifted[scan] == c || kShifted[scan] == c) return scan;
  return 0;
}

// Keys with an extended BIOS code, and that code with each modifier held.
enum ExtendedKey {
  // The values index kExtended, so both must keep the same order. F1 to F12 must stay consecutive,
  // because the decoders reach them by adding to kF1, and kNoKey must stay last, as it is the
  // table's size.
  kF1,
  kF12 = kF1 + 11,
  kHome,
  kUp,
  kPageUp,
  kLeft,
  kRight,
  kEnd,
  kDown,
  kPageDown,
  kInsert,
  kDelete,
  kNoKey,
};

struct ExtendedCodes {
  uint8_t plain, shift, ctrl, alt;
};

constexpr ExtendedCodes kExtended[kNoKey] = {
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A},  // F1-F3
    {0x3E, 0x57, 0x61, 0x6B}, {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D},  // F4-F6
    {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F}, {0x43, 0x5C, 0x66, 0x70},  // F7-F9
    {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},  // F10-F12
    {0x47, 0x47, 0x77, 0x97},                                                      // Home
    {0x48, 0x48, 0x8D, 0x98},                                                      // Up
    {0x49, 0x49, 0x84, 0x99},                                                      // PgUp
    {0x4B, 0x4B, 0x73, 0x9B},                                                      // Left
    {0x4D, 0x4D, 0x74, 0x9D},                                                      // Right
    {0x4F, 0x4F, 0x75, 0x9F},                                                      // End
    {0x50, 0x50, 0x91, 0xA0},                                                      // Down
    {0x51, 0x51, 0x76, 0xA1},                                                      // PgDn
    {0x52, 0x52, 0x92, 0xA2},                                                      // Ins
    {0x53, 0x53, 0x93, 0xA3},                                                      // Del
};

// Modifier bits as xterm counts them in its parameter (parameter - 1).
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kMeta = 8;

// One code is chosen even when several modifiers are held: Alt or Meta wins over Ctrl, and Ctrl
// over Shift. `which` must be a real key, since kNoKey lies just past the table.
Keystroke Extended(ExtendedKey which, int modifiers) {
  const ExtendedCodes& codes = kExtended[which];
  if (modifiers & (kAlt | kMeta)) return {0, codes.alt};
  if (modifiers & kCtrl) return {0, codes.ctrl};
  if (modifiers & kShift) return {0, codes.shift};
  return {0, codes.plain};
}

// The modifiers of xterm's parameter (1 = none); anything odd counts as none.
int ModifiersOfParameter(int parameter) {
  // Parameter 5 becomes 4, which is kCtrl; 6 becomes 5, Ctrl with Shift. 16 is the highest value
  // four modifier bits can give.
  return parameter >= 2 && parameter <= 16 ? parameter - 1 : 0;
}

ExtendedKey KeyOfTilde(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    default:
      break;
  }
  // The numbers have gaps at 16 and 22, hence three ranges: 15 is F5, 17 is F6, 21 is F10 and 23
  // is F11.
  if (number >= 11 && number <= 15) return static_cast<ExtendedKey>(kF1 + number - 11);
  if (number >= 17 && number <= 21) return static_cast<ExtendedKey>(kF1 + 5 + number - 17);
  if (number == 23 || number == 24) return static_cast<ExtendedKey>(kF1 + 10 + number - 23);
  return kNoKey;
}

// The final letter of a cursor or F1-F4 sequence (CSI or SS3).
ExtendedKey KeyOfFinal(char32_t final) {
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<ExtendedKey>(kF1 + (final - 'P'));
    default:
      return kNoKey;
  }
}

// The numeric keypad in application mode (ESC O p .. ESC O y and friends),
// as the PC gives it with Num Lock on: the character and the keypad's scan.
bool KeyOfApplicationKeypad(char32_t final, Keystroke& key) {
  // The three lists run in parallel: final 'p' is the first entry of each, so it gives '0' with
  // scan 52h. A new key needs an entry at the same place in all of them.
  constexpr const char kFinals[] = "pqrstuvwxyjkmno";
  constexpr const char kCharacters[] = "0123456789*+-./";
  constexpr uint8_t kScans[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47,
                                0x48, 0x49, 0x37, 0x4E, 0x4A, 0x53, 0x35};
  for (int i = 0; kFinals[i]; ++i) {
    if (static_cast<char32_t>(kFinals[i]) == final) {
      key = {static_cast<uint8_t>(kCharacters[i]), kScans[i]};
      return true;
    }
  }
  return false;
}

bool IsParameterByte(char32_t c) {
  return c >= 0x30 && c <= 0x3F;
}
bool IsIntermediateByte(char32_t c) {
  return c >= 0x20 && c <= 0x2F;
}
bool IsFinalByte(char32_t c) {
  return c >= 0x40 && c <= 0x7E;
}

// ESC [ [ A .. ESC [ [ E: F1-F5 of the Linux console.
SequenceResult DecodeLinuxConsoleKey(const char32_t* s, int length, Keystroke& key) {
  // s still holds both brackets, so the letter that names the key is s[2].
  if (length < 3) return SequenceResult::kIncomplete;
  if (length > 3 || s[2] < 'A' || s[2] > 'E') return SequenceResult::kIgnored;
  key = Extended(static_cast<ExtendedKey>(kF1 + (s[2] - 'A')), 0);
  return SequenceResult::kKey;
}

}  // namespace

bool KeyOfCharacter(char32_t c, Keystroke& key) {
  switch (c) {
    case 0x00:
      key = {0, 0x03};  // Ctrl+2
      return true;
    case 0x08:
    case 0x7F:
      key = kBackspace;
      return true;
    case 0x0A:
      key = {0x0A, 0x1C};  // Ctrl+Enter
      return true;
    case 0x0D:
      key = kEnter;
      return true;
    case 0x1C:
      key = {0x1C, ScanOf('\\')};
      return true;
    case 0x1D:
      key = {0x1D, ScanOf(']')};
      return true;
    case 0x1E:
      key = {0x1E, ScanOf('6')};
      return true;
    case 0x1F:
      key = {0x1F, ScanOf('-')};
      return true;
    default:
      break;
  }
  if (c < 0x20) {  // Tab, Esc and Ctrl+letter
    // Ctrl+letter is the letter's place in the alphabet, so 03h maps back to 'c' and takes its
    // scan code, 2Eh. Ctrl+H, Ctrl+J and Ctrl+M never get here: the switch above has taken them as
    // Backspace, Ctrl+Enter and Enter.
    const uint8_t scan = c == 0x09 || c == 0x1B ? ScanOf(static_cast<char>(c))
                                                : ScanOf(static_cast<char>('a' + c - 1));
    key = {static_cast<uint8_t>(c), scan};
    return true;
  }
  if (c < 0x7F) {
    key = {static_cast<uint8_t>(c), ScanOf(static_cast<char>(c))};
    return true;
  }
  // Characters the code page lacks give no keystroke at all, and the false return tells the caller
  // so.
  const int byte = Cp437FromUnicode(c);
  if (byte < 0) return false;
  key = {static_cast<uint8_t>(byte), 0};  // as typed on the numeric pad with Alt
  return true;
}

// The character byte is 0 for each Alt key, so only the scan code tells them apart. False means
// that Alt with this character has no code here, as with a space; the decoder then sends Esc and
// the character separately.
bool KeyOfAltCharacter(char32_t c, Keystroke& key) {
  if (c >= '1' && c <= '9') {
    key = {0, static_cast<uint8_t>(0x78 + (c - '1'))};
    return true;
  }
  switch (c) {
    case '0':
      key = {0, 0x81};
      return true;
    case '-':
      key = {0, 0x82};
      return true;
    case '=':
      key = {0, 0x83};
      return true;
    case 0x08:
    case 0x7F:
      key = {0, 0x0E};
      return true;
    case 0x09:
      key = {0, 0xA5};
      return true;
    case 0x0D:
      key = {0, 0x1C};
      return true;
    default:
      break;
  }
  if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
  const bool letter = c >= 'a' && c <= 'z';
  // strchr also finds the closing zero, so c == 0 is excluded first. It compares only the low byte
  // as well: U+015B would pass for '[' (5Bh), which is why the next test turns away everything
  // from 7Fh up, whatever was found here.
  const bool punctuation = c != 0 && std::strchr("[];'`\\,./", static_cast<int>(c)) != nullptr;
  if (c >= 0x7F || !(letter || punctuation)) return false;
  key = {0, ScanOf(static_cast<char>(c))};
  return true;
}

namespace {

// A key code with `extraModifiers` (Alt, when an ESC came before it).
bool KeyOfKeyCodeWith(int code, const char* keyName, int extraModifiers, Keystroke& key) {
  if (code >= KEY_F(1) && code <= KEY_F(63)) {
    // KEY_F(29) gives n = 28: 28 % 12 = 4 is F5 and 28 / 12 = 2 is the Ctrl group, so the code is
    // 62h. The limit of 63 keeps n / 12 at 5 or less, the last entry of kGroups.
    const int n = code - KEY_F(1);  // xterm: 12 keys for each modifier group
    constexpr int kGroups[] = {0, kShift, kCtrl, kCtrl | kShift, kAlt, kAlt | kShift};
    key = Extended(static_cast<ExtendedKey>(kF1 + n % 12), kGroups[n / 12] | extraModifiers);
    return true;
  }
  ExtendedKey which = kNoKey;
  switch (code) {
    case KEY_HOME:
    // Shifted editing and cursor keys share the plain key's case, because kExtended gives both the
    // same code.
    case KEY_SHOME:
    case KEY_A1:
      which = kHome;
      break;
    case KEY_UP:
    case KEY_SR:
      which = kUp;
      break;
    case KEY_PPAGE:
    case KEY_SPREVIOUS:
    case KEY_A3:
      which = kPageUp;
      break;
    case KEY_LEFT:
    case KEY_SLEFT:
      which = kLeft;
      break;
    case KEY_RIGHT:
    case KEY_SRIGHT:
      which = kRight;
      break;
    case KEY_END:
    case KEY_SEND:
    case KEY_C1:
      which = kEnd;
      break;
    case KEY_DOWN:
    case KEY_SF:
      which = kDown;
      break;
    case KEY_NPAGE:
    case KEY_SNEXT:
    case KEY_C3:
      which = kPageDown;
      break;
    case KEY_IC:
    case KEY_SIC:
      which = kInsert;
      break;
    case KEY_DC:
    case KEY_SDC:
      which = kDelete;
      break;
    case KEY_BACKSPACE:
      // Backspace and Enter go through the character tables, so a key code gives the same
      // keystroke as the byte a terminal might send instead.
      return extraModifiers ? KeyOfAltCharacter(0x7F, key) : KeyOfCharacter(0x7F, key);
    case KEY_ENTER:
      return extraModifiers ? KeyOfAltCharacter(0x0D, key) : KeyOfCharacter(0x0D, key);
    case KEY_BTAB:
      key = kShiftTab;
      return true;
    default:
      break;
  }
  if (which != kNoKey) {
    key = Extended(which, extraModifiers);
    return true;
  }
  // Modified cursor keys that terminfo names: kUP5 is Ctrl+Up (xterm's parameter 5).
  if (!keyName || code <= KEY_MAX) return false;
  struct Named {
    const char* prefix;
    ExtendedKey key;
  };
  constexpr Named kNamed[] = {
      {"kUP", kUp},   {"kDN", kDown},    {"kLFT", kLeft},     {"kRIT", kRight}, {"kHOM", kHome},
      {"kEND", kEnd}, {"kPRV", kPageUp}, {"kNXT", kPageDown}, {"kIC", kInsert}, {"kDC", kDelete}};
  for (const Named& named : kNamed) {
    const std::size_t length = std::strlen(named.prefix);
    // No prefix in the list begins another, so the first match decides and a bad ending can return
    // false at once. "kUP5" leaves digit '5', which is Ctrl, and so gives 8Dh.
    if (std::strncmp(keyName, named.prefix, length) != 0) continue;
    const char digit = keyName[length];
    if (digit < '2' || digit > '9' || keyName[length + 1] != 0) return false;
    key = Extended(named.key, ModifiersOfParameter(digit - '0') | extraModifiers);
    return true;
  }
  return false;
}

}  // namespace

bool KeyOfKeyCode(int code, const char* keyName, Keystroke& key) {
  return KeyOfKeyCodeWith(code, keyName, 0, key);
}

// s starts after the ESC. The decoder calls this again from the start for each character added, so
// kIncomplete means keep collecting, while kIgnored means drop what was collected. For "[1;5A" the
// parameters are 1 and 5, the modifier is Ctrl and the key is Up, so the result is 8Dh. `key` is
// set only with kKey.
SequenceResult DecodeEscapeSequence(const char32_t* s, int length, Keystroke& key) {
  if (length < 1 || (s[0] != '[' && s[0] != 'O')) return SequenceResult::kIgnored;
  if (s[0] == '[' && length >= 2 && s[1] == '[') return DecodeLinuxConsoleKey(s, length, key);
  // Parameters (digits and ';'), intermediates, then one final byte, which
  // must be the last byte given.
  int parameters[2] = {0, 0};
  int count = 0;
  bool privateMarker = false;
  bool intermediate = false;
  for (int i = 1; i < length; ++i) {
    const char32_t c = s[i];
    const bool last = i == length - 1;
    if (IsParameterByte(c) && !intermediate) {
      if (last) return SequenceResult::kIncomplete;
      if (c >= '0' && c <= '9') {
        if (count == 0) count = 1;
        // Digits stop counting once the value has reached 1000, so a long run of them cannot
        // overflow the int. Parameters after the second are skipped.
        if (count <= 2 && parameters[count - 1] < 1000)
          parameters[count - 1] = parameters[count - 1] * 10 + static_cast<int>(c - '0');
      } else if (c == ';') {
        // A leading ';' means the first parameter was left empty: it stays 0 and the next digits
        // go to the second.
        count = count == 0 ? 2 : count + 1;
      } else {
        privateMarker = true;  // '?', '<', '=', '>' and ':' only come in reports
      }
      continue;
    }
    if (IsIntermediateByte(c)) {
      if (last) return SequenceResult::kIncomplete;
      intermediate = true;
      continue;
    }
    if (!IsFinalByte(c) || !last || privateMarker || intermediate) return SequenceResult::kIgnored;
    // The modifier is normally the second parameter, but after ESC O it may be the only one: "O5P"
    // is Ctrl+F1. A single parameter after '[' is no modifier; before '~' it is the key's number.
    const int modifiers = count >= 2                  ? ModifiersOfParameter(parameters[1])
                          : s[0] == 'O' && count == 1 ? ModifiersOfParameter(parameters[0])
                                                      : 0;
    if (s[0] == 'O') {
      if (c == 'M') {
        key = kEnter;
        return SequenceResult::kKey;
      }
      // This comes before KeyOfFinal, and the two do not clash: the keypad's finals are small
      // letters and those of the cursor and F keys are capitals.
      if (KeyOfApplicationKeypad(c, key)) return SequenceResult::kKey;
    }
    if (s[0] == '[' && c == 'Z') {
      key = kShiftTab;
      return SequenceResult::kKey;
    }
    const ExtendedKey which = s[0] == '[' && c == '~' ? KeyOfTilde(parameters[0]) : KeyOfFinal(c);
    if (which == kNoKey) return SequenceResult::kIgnored;
    // A key has 1 (or nothing) before its modifier; CSI 12;40 R is a cursor report.
    if (s[0] == '[' && c != '~' && parameters[0] > 1) return SequenceResult::kIgnored;
    key = Extended(which, modifiers);
    return SequenceResult::kKey;
  }
  return SequenceResult::kIncomplete;
}

void TerminalKeyDecoder::Feed(const TerminalInput& input) {
  if (input.kind == TerminalInput::Kind::kCharacter) {
    FeedCharacter(static_cast<char32_t>(input.value));
    return;
  }
  // ESC then a key ncurses decoded: Alt with that key (ESC ESC [ A is Alt+Up).
  int extra = 0;
  if (escape_) {
    if (sequenceLength_ == 0) {
      extra = kAlt;
      escape_ = false;
    } else {
      // A sequence was half collected when the key code came. Its characters are queued first, so
      // the keys keep the order in which they arrived.
      Settle();
    }
  }
  Keystroke key;
  if (KeyOfKeyCodeWith(static_cast<int>(input.value), input.keyName, extra, key)) Emit(key);
}

void TerminalKeyDecoder::FeedCharacter(char32_t c) {
  if (discarding_) {  // the rest of an overlong sequence, up to its final byte
    if (!IsParameterByte(c) && !IsIntermediateByte(c)) discarding_ = false;
    return;
  }
  if (escape_) {
    FeedAfterEscape(c);
    return;
  }
  if (c == 0x1B) {
    escape_ = true;
    sequenceLength_ = 0;
    return;
  }
  EmitCharacter(c);
}

void TerminalKeyDecoder::FeedAfterEscape(char32_t c) {
  Keystroke key;
  if (sequenceLength_ == 0) {
    // Alt+[ and Alt+O begin with the same bytes as a key sequence, so nothing is sent yet: the
    // next character or Settle decides.
    if (c == '[' || c == 'O') {
      sequence_[sequenceLength_++] = c;
      return;
    }
    if (c == 0x1B) {  // the first ESC stood alone; the second may start a sequence
      Emit(kEsc);
      // escape_ stays set and the length stays 0, so the second ESC is now the one waiting.
      return;
    }
    escape_ = false;
    if (KeyOfAltCharacter(c, key)) {
      Emit(key);
    } else {
      // Alt has no code for this character, so neither key is lost: ESC followed by a space gives
      // Esc, then the space.
      Emit(kEsc);
      EmitCharacter(c);
    }
    return;
  }
  if (sequenceLength_ == kMaxSequence) {  // too long to be a key: drop it
    escape_ = false;
    sequenceLength_ = 0;
    // The character that found the buffer full is dropped too. If it was itself the final byte the
    // sequence is over, and discarding on would swallow the next key typed.
    discarding_ = IsParameterByte(c) || IsIntermediateByte(c);
    return;
  }
  sequence_[sequenceLength_++] = c;
  const SequenceResult result = DecodeEscapeSequence(sequence_, sequenceLength_, key);
  if (result == SequenceResult::kIncomplete) return;
  escape_ = false;
  sequenceLength_ = 0;
  // An ignored sequence leaves no keystroke, so a terminal's report is not taken for typing.
  if (result == SequenceResult::kKey) Emit(key);
}

// Ends the wait after an ESC and does nothing when none is pending, so it may be called at any
// time.
void TerminalKeyDecoder::Settle() {
  if (!escape_) return;
  escape_ = false;
  if (sequenceLength_ == 0) {
    Emit(kEsc);
    return;
  }
  // A sequence cut short: Alt with its first character, then the rest as typed.
  Keystroke key;
  // The first character is '[' or 'O', as nothing else starts a sequence. A lone '[' becomes Alt+[
  // (scan 1Ah); "[1" becomes Alt+[ and then '1'.
  if (KeyOfAltCharacter(sequence_[0], key)) Emit(key);
  for (int i = 1; i < sequenceLength_; ++i) EmitCharacter(sequence_[i]);
  sequenceLength_ = 0;
}

// False leaves `key` as it was.
bool TerminalKeyDecoder::Take(Keystroke& key) {
  if (count_ == 0) return false;
  key = queue_[head_];
  head_ = (head_ + 1) % kQueueSize;
  --count_;
  return true;
}

void TerminalKeyDecoder::Emit(const Keystroke& key) {
  if (count_ == kQueueSize) return;  // as the PC's full keyboard buffer: the key is lost
  // The next free slot lies count_ places after the oldest key, wrapping at the end of the array;
  // the full test above keeps it from overwriting that key.
  queue_[(head_ + count_) % kQueueSize] = key;
  ++count_;
}

void TerminalKeyDecoder::EmitCharacter(char32_t c) {
  Keystroke key;
  if (KeyOfCharacter(c, key)) Emit(key);
}

}  // namespace quorvane::host
