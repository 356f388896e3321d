#pragma once
// Text between the PC and the host: the PC's is code page 437, the host's
// UTF-8 (what a Linux user typed, what a Linux log or viewer shows).

#include <cstddef>
#include <cstdint>

namespace quorvane::pc {

// The host's zero-terminated text as the PC holds it, zero-terminated and cut
// to `outSize` - 1 bytes. False when the text is not strict UTF-8 or has a
// character without a code page 437 form; `out` is then not to be used, and
// the text's own bytes are the best there is.
bool TextFromHost(const char* utf8, char* out, std::size_t outSize);

// The PC's text as the host shows it, zero-terminated and cut to `outSize` - 1
// bytes at a character's end.
void TextToHost(const uint8_t* bytes, std::size_t count, char* out, std::size_t outSize);

}  // namespace quorvane::pc
