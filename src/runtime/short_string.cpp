/*
 * Builds, cuts and formats byte strings whose length stays between 0 and 255. The constructors,
 * FromBytes and Substring fill their result through Append, while OfByte, UpperCase and
 * DecimalText add single bytes with push_back. Both ways drop what does not fit without telling
 * the caller.
 */
#include "runtime/short_string.h"

#include <algorithm>
#include <cstring>

namespace quorvane {

ShortString::ShortString(const char* text) : ShortString(std::string_view(text)) {}

ShortString::ShortString(std::string_view text) {
  Append(text.data(), text.size());
}

ShortString ShortString::FromBytes(const void* bytes, std::size_t count) {
  ShortString result;
  result.Append(bytes, count);
  return result;
}

ShortString ShortString::OfByte(uint8_t byte) {
  ShortString result;
  result.push_back(byte);
  return result;
}

void ShortString::Append(const void* bytes, std::size_t count) {
  const std::size_t room = kCapacity - length_;
  const std::size_t taken = std::min(room, count);
  // A count of 0 may come with a null pointer, as from a default string_view, and memcpy must not
  // be given one.
  if (taken) std::memcpy(bytes_ + length_, bytes, taken);
  length_ = static_cast<uint8_t>(length_ + taken);
}

void ShortString::EraseFront(int count) {
  if (count <= 0) return;
  if (count >= length_) {
    length_ = 0;
    return;
  }
  std::memmove(bytes_, bytes_ + count, length_ - count);
  length_ = static_cast<uint8_t>(length_ - count);
}

ShortString ShortString::Substring(int start, int count) const {
  if (start < 0) start = 0;
  if (start >= length_ || count <= 0) return {};
  return FromBytes(bytes_ + start, std::min(count, length_ - start));
}

ShortString UpperCase(const ShortString& text) {
  ShortString result;
  for (int i = 0; i < text.size(); ++i) {
    const uint8_t c = text[i];
    result.push_back(c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c);
  }
  return result;
}

ShortString DecimalText(int64_t n) {
  return DecimalText(n, 0);
}

ShortString DecimalText(int64_t n, int width) {
  char digits[24];
  int count = 0;
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude does not
  // fit an int64_t.
  uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  do {
    // Digits come out lowest first: -42 at width 5 stores '2', '4', '-', then two blanks go out
    // and the array is read backwards behind them.
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  if (n < 0) digits[count++] = '-';
  ShortString result;
  for (int pad = count; pad < width; ++pad) result.push_back(' ');
  while (count) result.push_back(static_cast<uint8_t>(digits[--count]));
  return result;
}

}  // namespace quorvane
