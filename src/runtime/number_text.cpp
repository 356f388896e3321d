/*
 * Turns number text into 32-bit values, refusing a token with any stray byte or a value out of
 * range. NumberValue builds on ParseNumberToken and turns its refusal into 0.
 */
#include "runtime/number_text.h"

#include <algorithm>

namespace quorvane {
namespace {

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool ParseNumberToken(const uint8_t* bytes, int length, int32_t& value) {
  value = 0;
  int i = 0;
  bool negative = false;
  if (i < length && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
  if (i >= length) return false;
  int64_t magnitude = 0;
  if (bytes[i] == '$') {
    ++i;
    if (i >= length) return false;
    // Leading zeros count for nothing: only the value must fit in 32 bits.
    for (; i < length; ++i) {
      const int digit = HexDigit(bytes[i]);
      if (digit < 0) return false;
      magnitude = magnitude * 16 + digit;
      // Testing after each digit also keeps the 64-bit magnitude from overflowing on long tokens.
      if (magnitude > 0xFFFFFFFFLL) return false;
    }
    // Hexadecimal is a 32-bit pattern: $FFFFFFFF is -1.
    const auto pattern = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
    // Negated as unsigned, where wrapping is defined: -$1 gives -1, and -$80000000 stays the
    // lowest value.
    value = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(pattern)) : pattern;
    return true;
  }
  for (; i < length; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
    magnitude = magnitude * 10 + (bytes[i] - '0');
    // One above the positive limit passes until the sign is applied: -2147483648 fits, 2147483648
    // is refused below.
    if (magnitude > 2147483648LL) return false;
  }
  if (negative) magnitude = -magnitude;
  if (magnitude > 2147483647LL) return false;
  value = static_cast<int32_t>(magnitude);
  return true;
}

int32_t NumberValue(const ShortString& text) {
  // Only leading blanks are skipped: " 12" gives 12, but "12 " gives 0.
  int start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  int32_t value = 0;
  if (!ParseNumberToken(text.data() + start, text.size() - start, value)) return 0;
  return value;
}

int16_t ClampToInt16(int32_t value) {
  // 40000 becomes 32767, where its low 16 bits would read as -25536.
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

}  // namespace quorvane
