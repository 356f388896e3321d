#include "host/line/utf8_decoder.h"

#include "host/line/cp437.h"

namespace quorvane::host {
namespace {

constexpr uint8_t kUnknown = '?';

// How a lead byte opens a sequence: its length and the range of the second
// byte that keeps the form shortest and the code point a scalar value.
struct Lead {
  uint8_t length;
  uint8_t low;
  uint8_t high;
};

Lead LeadOf(uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};  // no overlong 3-byte forms
  if (byte == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};  // no overlong 4-byte forms
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // nothing past 10FFFFh
  return {0, 0, 0};  // a continuation byte, C0h, C1h or F5h..FFh: never a lead
}

}  // namespace

std::size_t Utf8Decoder::Push(uint8_t byte, uint8_t out[kMaxOutput]) {
  if (taken_ == 0) return Start(byte, out);
  if (byte >= low_ && byte <= high_) {
    value_ = (value_ << 6) | (byte & 0x3F);
    low_ = 0x80;
    high_ = 0xBF;
    if (++taken_ < length_) return 0;
    taken_ = 0;
    const int typed = Cp437TypedByte(value_);
    out[0] = typed < 0 ? kUnknown : static_cast<uint8_t>(typed);
    return 1;
  }
  // The open sequence is broken: its bytes are bad, and this one starts afresh.
  std::size_t count = 0;
  while (count < taken_) out[count++] = kUnknown;
  taken_ = 0;
  return count + Start(byte, out + count);
}

std::size_t Utf8Decoder::Start(uint8_t byte, uint8_t* out) {
  if (byte < 0x80) {
    out[0] = byte;
    return 1;
  }
  const Lead lead = LeadOf(byte);
  if (lead.length == 0) {
    out[0] = kUnknown;
    return 1;
  }
  length_ = lead.length;
  low_ = lead.low;
  high_ = lead.high;
  value_ = byte & (0x7F >> lead.length);
  taken_ = 1;
  return 0;
}

bool Utf8TextToCp437(const char* text, char* out, std::size_t outSize) {
  if (outSize == 0) return false;
  Utf8Decoder decoder;
  std::size_t used = 0;
  for (const char* p = text; *p; ++p) {
    const auto byte = static_cast<uint8_t>(*p);
    uint8_t bytes[Utf8Decoder::kMaxOutput];
    const std::size_t count = decoder.Push(byte, bytes);
    // ASCII comes back as itself; an upper-half byte ends a character or
    // leaves it open. Anything else is a "?" for something bad.
    const bool good = byte < 0x80 ? count == 1 : count == 0 || (count == 1 && bytes[0] >= 0x80);
    if (!good) return false;
    if (count == 1 && used + 1 < outSize) out[used++] = static_cast<char>(bytes[0]);
  }
  out[used] = 0;
  return !decoder.open();
}

bool IsStrictUtf8(const uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size;) {
    if (bytes[i] < 0x80) {
      ++i;
      continue;
    }
    const Lead lead = LeadOf(bytes[i]);
    if (lead.length == 0 || size - i < lead.length) return false;
    if (bytes[i + 1] < lead.low || bytes[i + 1] > lead.high) return false;
    for (std::size_t k = 2; k < lead.length; ++k)
      if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF) return false;
    i += lead.length;
  }
  return true;
}

}  // namespace quorvane::host
