#include "door/local_ansi.h"

#include <cstring>

#include "console/local_console.h"

namespace quorvane {
namespace {

constexpr uint8_t kEsc = 0x1B;

// True when one of the eight bytes of `word` is below 20h or is DEL: those
// are the only bytes that may not be glyphs. The tests are the usual word-wide
// ones for a byte below a value and for a zero byte, exact as a yes or no.
bool AnyControlOrDel(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  const uint64_t del = word ^ (kOnes * 0x7F);
  return (((word - kOnes * 0x20) & ~word) | ((del - kOnes) & ~del)) & kHighs;
}
// ANSI colour digit to PC colour bits; the reverse of BuildSgr's table.
constexpr uint8_t kPcColourOfAnsiDigit[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// Outside a sequence, a byte that is neither a control the renderer or the
// console acts on nor DEL is drawn as it is: runs of them go to the console
// together. The scan of a run costs one look-up a byte.
bool LocalAnsi::IsGlyph(uint8_t c) {
  static constexpr struct Glyphs {
    bool is[256] = {};
    constexpr Glyphs() {
      constexpr uint32_t kActedOn = 1u << 0x00 | 1u << 0x07 | 1u << 0x08 | 1u << 0x09 | 1u << 0x0A |
                                    1u << 0x0C | 1u << 0x0D | 1u << kEsc;
      for (int b = 0; b < 256; ++b) is[b] = b >= 0x20 ? b != 0x7F : ((kActedOn >> b) & 1) == 0;
    }
  } kGlyphs;
  return kGlyphs.is[c];
}

void LocalAnsi::RenderLocal(const ShortString& text) {
  console_.BeginBatch();
  const uint8_t* const bytes = text.data();
  const int size = text.size();
  for (int i = 0; i < size;) {
    if (state() == 0 && IsGlyph(bytes[i])) {
      int end = i + 1;
      // Eight at a time while none can be anything but a glyph, then one by one.
      for (uint64_t word; end + 8 <= size; end += 8) {
        std::memcpy(&word, bytes + end, sizeof word);
        if (AnyControlOrDel(word)) break;
      }
      while (end < size && IsGlyph(bytes[end])) ++end;
      console_.WriteGlyphs(bytes + i, end - i);
      i = end;
    } else {
      RenderLocalChar(bytes[i++]);
    }
  }
  console_.EndBatch();
}

void LocalAnsi::RenderLocalChar(uint8_t c) {
  switch (state()) {
    case 0:
      Idle(c);
      break;
    case 1:
      Escape(c);
      break;
    case 2:
      Bracket(c);
      break;
    default:
      Parameters(c);
      break;
  }
}

void LocalAnsi::Idle(uint8_t c) {
  switch (c) {
    case kEsc:
      state_.escapeText = ShortString::OfByte(kEsc);
      break;
    case 0x00:
      break;
    case 0x08:
    case 0x7F:
      if (console_.WhereX() > 1) {
        console_.WriteChar(0x08);
        console_.WriteChar(' ');
        console_.WriteChar(0x08);
      }
      break;
    case 0x09:
      do {
        console_.WriteChar(' ');
      } while (console_.WhereX() % 8 != 1);
      break;
    case 0x0C:
      console_.ClearWindow();
      break;
    default:
      console_.WriteChar(c);
      break;
  }
}

void LocalAnsi::Escape(uint8_t c) {
  if (c == '[') {
    state_.escapeText.push_back('[');
  } else if (c == kEsc) {
    console_.WriteChar(kEsc);
  } else {
    state_.escapeText.clear();
    console_.WriteChar(kEsc);
    console_.WriteChar(c);
  }
}

void LocalAnsi::Bracket(uint8_t c) {
  if (IsDigit(c)) {
    state_.escapeText.push_back(c);
    return;
  }
  state_.escapeText.clear();
  switch (c) {
    case 's':
      state_.savedRow = static_cast<uint16_t>(console_.WhereY());
      state_.savedColumn = static_cast<uint16_t>(console_.WhereX());
      break;
    case 'u':
      MoveCursorTo(state_.savedColumn, state_.savedRow);
      break;
    case 'K':
      console_.ClearToEndOfLine();
      break;
    case 'H':
    case 'f':
      MoveCursorTo(1, 1);
      break;
    case 'A':
      MoveCursorBy(0, -1);
      break;
    case 'B':
      MoveCursorBy(0, 1);
      break;
    case 'C':
      MoveCursorBy(1, 0);
      break;
    case 'D':
      MoveCursorBy(-1, 0);
      break;
    default:
      break;  // dropped, nothing written
  }
}

void LocalAnsi::Parameters(uint8_t c) {
  if (IsDigit(c) || c == ';') {
    state_.escapeText.push_back(c);  // a full text drops further bytes
    return;
  }
  ShortString parameters = state_.escapeText;
  parameters.EraseFront(2);
  state_.escapeText.clear();
  CarryOut(c, parameters);
}

void LocalAnsi::CarryOut(uint8_t finalByte, ShortString p) {
  switch (finalByte) {
    case 'H':
    case 'f': {
      const uint16_t row = TakeNumber(p);
      if (p[0] == ';') {
        p.EraseFront(1);
        if (IsDigit(p[0])) MoveCursorTo(TakeNumber(p), row);
      } else {
        MoveCursorTo(1, row);
      }
      break;
    }
    case 'A':
      MoveCursorBy(0, -TakeNumber(p));
      break;
    case 'B':
      MoveCursorBy(0, TakeNumber(p));
      break;
    case 'C':
      MoveCursorBy(TakeNumber(p), 0);
      break;
    case 'D':
      MoveCursorBy(-TakeNumber(p), 0);
      break;
    case 'J':
      if (TakeNumber(p) == 2) console_.ClearWindow();
      break;
    case 'm':
      for (;;) {
        ApplyAttribute(TakeNumber(p));
        if (p[0] != ';') break;
        p.EraseFront(1);
      }
      break;
    default:
      break;
  }
}

// Targets are computed in 16 bits and reach the console as 8-bit values; one
// outside the window leaves the cursor where it is.
void LocalAnsi::MoveCursorTo(int column, int row) {
  console_.GotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
}

void LocalAnsi::MoveCursorBy(int columns, int rows) {
  MoveCursorTo(static_cast<uint16_t>(console_.WhereX() + columns),
               static_cast<uint16_t>(console_.WhereY() + rows));
}

void LocalAnsi::ApplyAttribute(uint16_t n) {
  uint8_t a = console_.TextAttribute();
  if (n == 0) {
    a = 0x07;
  } else if (n == 1) {
    a |= 0x08;
  } else if (n == 5) {
    a |= 0x80;
  } else if (n >= 30 && n <= 37) {
    a = static_cast<uint8_t>((a & 0xF8) | kPcColourOfAnsiDigit[n - 30]);
  } else if (n >= 40 && n <= 47) {
    a = static_cast<uint8_t>((a & 0x8F) | kPcColourOfAnsiDigit[n - 40] << 4);
  }
  console_.SetTextAttribute(a);
}

uint16_t LocalAnsi::TakeNumber(ShortString& text) {
  uint16_t value = 0;
  int digits = 0;
  while (IsDigit(text[digits]) && digits < text.size()) {
    value = static_cast<uint16_t>(value * 10 + (text[digits] - '0'));
    ++digits;
  }
  text.EraseFront(digits);
  return value;
}

}  // namespace quorvane
