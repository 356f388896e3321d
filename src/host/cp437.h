#pragma once
// Code page 437 as Unicode: how each byte of the PC's text screen looks.

#include <cstddef>
#include <cstdint>

namespace quorvane::host {

// The glyph of a screen byte (0..255), control bytes included (0 is a blank).
char32_t Cp437Glyph(uint8_t byte);

// The byte of a Unicode character in code page 437, or -1 when it has none.
int Cp437FromUnicode(char32_t c);

// Appends the UTF-8 form of `c` to `out` (at most 4 bytes); returns the count.
std::size_t EncodeUtf8(char32_t c, char* out);

// `count` bytes of code page 437 text as zero-terminated UTF-8 in `out`.
void Cp437ToUtf8(const uint8_t* bytes, std::size_t count, char* out, std::size_t outSize);

}  // namespace quorvane::host
