/*
 * Stateless wrappers that hand text conversion in both directions to the host's code page 437
 * routines.
 */
#include "pc/host_text.h"

#include "host/line/cp437.h"
#include "host/line/utf8_decoder.h"

namespace quorvane::pc {

bool TextFromHost(const char* utf8, char* out, std::size_t outSize) {
  return host::Utf8TextToCp437(utf8, out, outSize);
}

// Input length is given by `count`, not by a terminator.
void TextToHost(const uint8_t* bytes, std::size_t count, char* out, std::size_t outSize) {
  host::Cp437ToUtf8(bytes, count, out, outSize);
}

}  // namespace quorvane::pc
