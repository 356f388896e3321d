/*
 * Reads text lines and number tokens by peeking at a byte before consuming it. Each public read
 * does nothing once failed() holds, so a caller can read a run of fields and check once at the
 * end.
 */
#include "runtime/field_reader.h"

#include "runtime/number_text.h"

namespace quorvane {
namespace {
constexpr int kCr = 0x0D;
constexpr int kLf = 0x0A;
constexpr int kEndOfFileMark = 0x1A;
}  // namespace

int FieldReader::Peek() {
  const int c = file_.PeekByte();
  // The mark is never consumed, so every later look finds the end again.
  return c == kEndOfFileMark ? -1 : c;
}

void FieldReader::ConsumeLineEnd() {
  const int c = Peek();
  if (c == kCr) {
    file_.ReadByte();
    if (Peek() == kLf) file_.ReadByte();
  } else if (c == kLf) {
    file_.ReadByte();
  }
}

ShortString FieldReader::ReadTextField() {
  ShortString text;
  if (failed()) return text;
  for (int c = Peek(); c >= 0 && c != kCr && c != kLf; c = Peek()) {
    text.push_back(static_cast<uint8_t>(c));
    file_.ReadByte();
  }
  ConsumeLineEnd();
  // A read error partway gives an empty text, not half a line.
  if (failed()) text.clear();
  return text;
}

int FieldReader::ReadNumberToken(uint8_t (&token)[kMaxNumberToken]) {
  if (failed()) return 0;
  int c = Peek();
  // CR and LF count as blanks here, so the search may run on into later lines. The line end after
  // a token is left unread.
  while (c >= 0 && c <= 0x20) {
    file_.ReadByte();
    c = Peek();
  }
  int length = 0;
  while (c > 0x20 && length < kMaxNumberToken) {
    token[length++] = static_cast<uint8_t>(c);
    file_.ReadByte();
    c = Peek();
  }
  return failed() ? 0 : length;
}

int32_t FieldReader::ReadNumberField() {
  uint8_t token[kMaxNumberToken];
  const int length = ReadNumberToken(token);
  if (length == 0) return 0;
  int32_t value = 0;
  if (!ParseNumberToken(token, length, value)) {
    failed_ = true;
    return 0;
  }
  return value;
}

void FieldReader::SkipLine() {
  if (failed()) return;
  for (int c = Peek(); c >= 0 && c != kCr && c != kLf; c = Peek()) file_.ReadByte();
  ConsumeLineEnd();
}

}  // namespace quorvane
