#pragma once
// A UTF-8 caller's keystrokes as code page 437 bytes, one byte at a time, so a
// character split across reads is kept until it is complete. Strict UTF-8
// (RFC 3629): overlong forms, surrogates, code points past 10FFFFh and the old
// 5- and 6-byte forms are invalid, and every byte of an invalid or broken
// sequence becomes one "?" as soon as it is known to be bad, so the line never
// waits on it. A character code page 437 has no text form for is one "?".
// Bytes below 80h (controls, DEL and ASCII) pass as they are.

#include <cstddef>
#include <cstdint>

namespace quorvane::host {

class Utf8Decoder {
 public:
  // The most bytes one Push gives: the "?"s of a broken sequence and the byte
  // that broke it.
  static constexpr std::size_t kMaxOutput = 4;

  // One byte from the caller; returns how many code page 437 bytes it
  // completes in `out` (0 while a sequence is still open).
  std::size_t Push(uint8_t byte, uint8_t out[kMaxOutput]);
  // Forgets a sequence left open (the caller hung up in the middle of it).
  void Reset() { taken_ = 0; }
  bool open() const { return taken_ > 0; }

 private:
  std::size_t Start(uint8_t byte, uint8_t* out);

  char32_t value_ = 0;
  uint8_t taken_ = 0;   // bytes of the open sequence so far
  uint8_t length_ = 0;  // bytes the sequence has in all
  uint8_t low_ = 0x80;  // the range the next byte must fall in
  uint8_t high_ = 0xBF;
};

// A whole zero-terminated UTF-8 text as code page 437 in `out`, zero-terminated
// and cut to `outSize` - 1 bytes: what a PC holds for the text a Linux user
// typed. False when the text is not strict UTF-8 or has a character without a
// code page 437 form; `out` is then not to be used, and the text's own bytes
// are the best there is.
bool Utf8TextToCp437(const char* text, char* out, std::size_t outSize);

// True when `bytes` are strict UTF-8 (the rules above) as a whole.
bool IsStrictUtf8(const uint8_t* bytes, std::size_t size);

}  // namespace quorvane::host
