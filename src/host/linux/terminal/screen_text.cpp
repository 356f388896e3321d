/*
 * Turns emulated video memory, two bytes a cell with the character first, into text a terminal can
 * show. CellGlyph picks the character for one byte; RowText runs a row's cells through it and
 * encodes the result as UTF-8. The functions keep no state: buffers belong to the caller, and the
 * string views point into the caller's text.
 */
#include "host/linux/terminal/screen_text.h"

#include "host/line/cp437.h"

namespace quorvane::host {
namespace {

bool IsBlank(uint8_t byte) {
  return byte == 0x00 || byte == 0x20 || byte == 0xFF;
}

// ASCII stand-ins for the glyphs outside ASCII: bytes 00h-1Fh, then 80h-FFh
// (letters without their accents, the box-drawing set as lines and corners,
// shades and blocks as '#').
constexpr char kAsciiLow[] = " oo******oooodd*><|!PS_|^v><L-^v";
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?++%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFTOd8oen=+><||/=o..Vn2* ";
static_assert(sizeof(kAsciiLow) == 33 && sizeof(kAsciiHigh) == 129);

}  // namespace

char32_t CellGlyph(uint8_t byte, bool unicode) {
  if (unicode) return Cp437Glyph(byte);
  if (byte < 0x20) return static_cast<unsigned char>(kAsciiLow[byte]);
  if (byte == 0x7F) return '^';  // the house glyph
  if (byte >= 0x80) return static_cast<unsigned char>(kAsciiHigh[byte - 0x80]);
  return byte;
}

// Only character bytes are looked at, so a row of coloured blanks counts as empty.
int LastUsedRow(const uint8_t* cells) {
  for (int row = kScreenRows; row > 0; --row) {
    for (int column = 0; column < kScreenColumns; ++column)
      if (!IsBlank(cells[((row - 1) * kScreenColumns + column) * 2])) return row;
  }
  return 0;
}

std::size_t RowText(const uint8_t* cells, int row, bool unicode, char* out, std::size_t outSize) {
  const uint8_t* line = cells + row * kScreenColumns * 2;
  int length = kScreenColumns;
  while (length > 0 && IsBlank(line[(length - 1) * 2])) --length;
  std::size_t used = 0;
  for (int column = 0; column < length; ++column) {
    char utf8[4];
    const std::size_t n = EncodeUtf8(CellGlyph(line[column * 2], unicode), utf8);
    // The extra 1 keeps room for the closing zero, and a character that does not fit whole ends
    // the row instead of being split.
    if (used + n + 1 > outSize) break;
    for (std::size_t k = 0; k < n; ++k) out[used++] = utf8[k];
  }
  if (outSize) out[used] = 0;
  return used;
}

int CursorVisibility(uint16_t shape) {
  if (shape & 0x2000) return 0;
  const int start = (shape >> 8) & 0x1F;
  return start <= 1 ? 2 : 1;
}

std::string_view TakeWrappedRow(std::string_view& text, std::size_t width) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (width == 0) return {};
  std::size_t end = text.size();
  // text[width] exists here, so a word that ends exactly at the edge stays whole: "hello world" at
  // width 5 gives "hello".
  if (end > width) {
    // The last blank that still leaves the row's words whole.
    end = width;
    while (end > 0 && text[end] != ' ') --end;
    if (end == 0) end = width;
    while (end > 1 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;
  }
  std::string_view row = text.substr(0, end);
  text.remove_prefix(end);
  while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
  return row;
}

}  // namespace quorvane::host
