#pragma once
// The reading rules of the door's text files (configuration, drop files, the
// menu): text fields, number fields and line skips, with the first failure of
// a file remembered so that every later read does nothing. A line ends at CR
// (an LF right after it belongs to it) and also at an LF on its own, so files
// written on Linux read line by line; 1Ah marks the end of the file.

#include <cstdint>

#include "runtime/short_string.h"
#include "runtime/text_file.h"

namespace quorvane {

class FieldReader {
 public:
  static constexpr int kMaxNumberToken = 32;

  explicit FieldReader(TextFile& file) : file_(file) {}

  // The rest of the current line (at most 255 bytes kept), then past its end.
  ShortString ReadTextField();
  // Skips control bytes and blanks (not 1Ah), then reads one number token.
  // An empty token gives 0; a malformed one fails the file.
  int32_t ReadNumberField();
  // The same token, unconverted, for a field with a form of its own; its
  // length (0 at the end of the file or after a failure).
  int ReadNumberToken(uint8_t (&token)[kMaxNumberToken]);
  // Fails the file, for a token that its field does not accept.
  void Fail() { failed_ = true; }
  // Past the end of the current line; nothing at the end of the file.
  void SkipLine();
  void SkipLines(int count) {
    for (int i = 0; i < count; ++i) SkipLine();
  }
  // True at the end of the file (or at its 1Ah end-of-file mark).
  bool AtEnd() { return Peek() < 0; }
  // True once a read has failed (a malformed number or a read error).
  bool failed() const { return failed_ || file_.ioError() != 0; }

 private:
  int Peek();  // -1 at the end of the file (1Ah included)
  void ConsumeLineEnd();

  TextFile& file_;
  bool failed_ = false;
};

}  // namespace quorvane
