#pragma once
// A length-prefixed text of at most 255 bytes in code page 437. Every text,
// file line and path of the door is one; joining keeps the first 255 bytes.
// Fixed size, no heap: safe to use anywhere in the session loop.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

class ShortString {
 public:
  static constexpr int kCapacity = 255;

  constexpr ShortString() = default;
  // Bytes of the literal as they stand: write code page 437 bytes as escapes
  // ("\xE1" for the German sharp s, "\xFE" for the small square).
  ShortString(const char* text);       // NOLINT(google-explicit-constructor)
  ShortString(std::string_view text);  // NOLINT(google-explicit-constructor)
  static ShortString FromBytes(const void* bytes, std::size_t count);
  static ShortString OfByte(uint8_t byte);

  int size() const { return length_; }
  bool empty() const { return length_ == 0; }
  bool full() const { return length_ == kCapacity; }
  const uint8_t* data() const { return bytes_; }
  // 0-based; out-of-range reads give 0 rather than garbage.
  uint8_t operator[](int index) const { return index >= 0 && index < length_ ? bytes_[index] : 0; }
  uint8_t back() const { return length_ ? bytes_[length_ - 1] : 0; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes_), static_cast<std::size_t>(length_)};
  }
  std::string str() const { return std::string(view()); }

  void clear() { length_ = 0; }
  void push_back(uint8_t byte) {
    if (length_ < kCapacity) bytes_[length_++] = byte;
  }
  void pop_back() {
    if (length_) --length_;
  }
  void Append(const ShortString& other) { Append(other.data(), other.size()); }
  void Append(const void* bytes, std::size_t count);
  void Truncate(int length) {
    if (length >= 0 && length < length_) length_ = static_cast<uint8_t>(length);
  }
  void EraseFront(int count);
  ShortString Substring(int start, int count) const;

  ShortString& operator+=(const ShortString& other) {
    Append(other);
    return *this;
  }
  friend ShortString operator+(ShortString left, const ShortString& right) {
    left.Append(right);
    return left;
  }
  friend bool operator==(const ShortString& a, const ShortString& b) {
    return a.view() == b.view();
  }

 private:
  uint8_t length_ = 0;
  uint8_t bytes_[kCapacity] = {};
};

// A copy with a..z turned into A..Z; every other byte stays.
ShortString UpperCase(const ShortString& text);

// n in decimal, "-" before negatives, no leading blanks or zeros.
ShortString DecimalText(int64_t n);

// n right-aligned in at least `width` columns; wider numbers are kept whole.
ShortString DecimalText(int64_t n, int width);

}  // namespace quorvane
