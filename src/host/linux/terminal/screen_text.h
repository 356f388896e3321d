#pragma once
// Screen cells as text for a terminal: every byte is drawn as its code page
// 437 glyph, control bytes included, so nothing from video memory can ever
// reach the terminal as a control character. Without a Unicode locale the
// glyphs outside ASCII get ASCII stand-ins.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvane::host {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kScreenBytes = kScreenColumns * kScreenRows * 2;

// The character to draw for a screen byte.
char32_t CellGlyph(uint8_t byte, bool unicode);

// Rows 1..n hold something other than blanks; 0 for an empty screen.
int LastUsedRow(const uint8_t* cells);

// Row `row` (0-based) as UTF-8 without its trailing blanks, zero-terminated;
// returns the length. `outSize` of 80 * 4 + 1 always holds a whole row.
std::size_t RowText(const uint8_t* cells, int row, bool unicode, char* out, std::size_t outSize);

// The next row of `text` on a terminal `width` columns wide, broken after a
// word, not inside one (a word longer than a row is cut, never inside a UTF-8
// character, whose bytes count a column each); `text` then starts at the
// following word. Empty once nothing is left.
std::string_view TakeWrappedRow(std::string_view& text, std::size_t width);

// How the terminal's cursor shows the BIOS cursor shape (start scan line << 8 |
// end): 0 hidden (bit 13 set), 2 a block reaching the top of the cell, else 1.
int CursorVisibility(uint16_t shape);

}  // namespace quorvane::host
