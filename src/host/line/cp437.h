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

// How a UTF-8 terminal is sent one byte of the door's stream: control bytes
// (00h-1Fh, 7Fh) and ASCII as they are, so escape sequences and line ends stay
// what they were; the upper half as its glyph's UTF-8 form (2 or 3 bytes).
struct Utf8Form {
  uint8_t size;
  uint8_t bytes[3];
};
const Utf8Form& Cp437Utf8Form(uint8_t byte);

// The byte a caller means by typing `c`: ASCII as it is, a glyph of the upper
// half as its byte; -1 for a character with no code page 437 form as text (the
// glyphs of the control bytes are not text: a typed smiley is no Ctrl-A).
int Cp437TypedByte(char32_t c);

// `count` bytes of code page 437 text as zero-terminated UTF-8 in `out`.
void Cp437ToUtf8(const uint8_t* bytes, std::size_t count, char* out, std::size_t outSize);

}  // namespace quorvane::host
