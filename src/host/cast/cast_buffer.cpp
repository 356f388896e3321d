#include "host/cast/cast_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/line/cp437.h"

namespace quorvane::host {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kEventEnd[] = "\"]\n";
constexpr std::size_t kEventEndSize = sizeof(kEventEnd) - 1;
// "[" seconds "." millis ", \"o\", \"": room for 2^63 milliseconds.
constexpr std::size_t kMaxEventStart = 40;

CastCharacter Escaped(uint8_t byte) {
  switch (byte) {
    case '"':
      return {2, {'\\', '"'}};
    case '\\':
      return {2, {'\\', '\\'}};
    case '\b':
      return {2, {'\\', 'b'}};
    case '\t':
      return {2, {'\\', 't'}};
    case '\n':
      return {2, {'\\', 'n'}};
    case '\f':
      return {2, {'\\', 'f'}};
    case '\r':
      return {2, {'\\', 'r'}};
    default:
      break;
  }
  if (byte < 0x20) return {6, {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]}};
  CastCharacter character{};
  const Utf8Form& form = Cp437Utf8Form(byte);
  character.size = form.size;
  std::memcpy(character.text, form.bytes, form.size);
  return character;
}

struct CastCharacters {
  CastCharacter of[256];
  CastCharacters() {
    for (int byte = 0; byte < 256; ++byte) of[byte] = Escaped(static_cast<uint8_t>(byte));
  }
};
const CastCharacters kCharacters;

// True when one of the eight bytes of `word` does not stand for itself in
// the cast: a control, DEL, the upper half, '"' or '\'. The usual word-wide
// tests for a byte below a value and for a zero byte, exact as a yes or no.
bool AnyNotPlain(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  const auto zero = [](uint64_t v) { return (v - kOnes) & ~v; };
  return ((((word - kOnes * 0x20) & ~word) | word | zero(word ^ (kOnes * 0x7F)) |
           zero(word ^ (kOnes * '"')) | zero(word ^ (kOnes * '\\'))) &
          kHighs) != 0;
}

// Length of the well-formed UTF-8 sequence at `text` (1 to 4), 0 when broken.
std::size_t SequenceLength(const unsigned char* text) {
  const unsigned char lead = text[0];
  std::size_t length = 0;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (text[i] & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

const CastCharacter& CastCharacterOf(uint8_t byte) {
  return kCharacters.of[byte];
}

void CastBuffer::Header(int64_t unixSeconds, const char* title) {
  char line[1024];
  std::size_t size =
      static_cast<std::size_t>(std::snprintf(line, sizeof(line),
                                             "{\"version\": 2, \"width\": %d, \"height\": %d, "
                                             "\"timestamp\": %lld, \"title\": \"",
                                             kWidth, kHeight, static_cast<long long>(unixSeconds)));
  constexpr std::size_t kClosing = 3;  // "}\n
  const auto* text = reinterpret_cast<const unsigned char*>(title);
  while (*text) {
    const std::size_t length = *text < 0x80 ? 1 : SequenceLength(text);
    const char* piece = reinterpret_cast<const char*>(text);
    std::size_t pieceSize = length;
    if (length == 0) {
      piece = "?";
      pieceSize = 1;
    } else if (length == 1) {
      const CastCharacter& character = kCharacters.of[*text];
      piece = character.text;
      pieceSize = character.size;
    }
    if (size + pieceSize + kClosing > sizeof(line)) break;
    std::memcpy(line + size, piece, pieceSize);
    size += pieceSize;
    text += length == 0 ? 1 : length;
  }
  std::memcpy(line + size, "\"}\n", kClosing);
  size += kClosing;
  CloseEvent();
  Put(line, size);
  whole_ = end_;  // a line of its own, whole
}

std::size_t CastBuffer::Append(char kind, int64_t millis, const uint8_t* bytes, std::size_t count) {
  if (count == 0) return 0;
  if (open_ != kind) {
    CloseEvent();
    if (!Open(kind, millis)) return 0;
  }
  // Room kept for the event's end, so it can always close.
  const std::size_t limit = kSize - kEventEndSize;
  std::size_t at = end_;
  std::size_t taken = 0;
  while (taken < count) {
    // Most of a door's text stands for itself: eight bytes at a time while
    // they all do, then one through the table.
    for (uint64_t word; taken + 8 <= count && limit - at >= 8; taken += 8, at += 8) {
      std::memcpy(&word, bytes + taken, sizeof word);
      if (AnyNotPlain(word)) break;
      std::memcpy(text_ + at, &word, sizeof word);
    }
    if (taken == count) break;
    const CastCharacter& character = kCharacters.of[bytes[taken]];
    if (limit - at < sizeof(character.text)) break;
    std::memcpy(text_ + at, character.text, sizeof(character.text));
    at += character.size;
    ++taken;
  }
  std::atomic_signal_fence(std::memory_order_release);
  end_ = at;
  if (taken < count) CloseEvent();
  return taken;
}

bool CastBuffer::Open(char kind, int64_t millis) {
  if (kSize - kEventEndSize - end_ < kMaxEventStart + sizeof(CastCharacter::text)) return false;
  if (millis < 0) millis = 0;
  char start[kMaxEventStart];
  const int size =
      std::snprintf(start, sizeof(start), "[%lld.%03d, \"%c\", \"",
                    static_cast<long long>(millis / 1000), static_cast<int>(millis % 1000), kind);
  Put(start, static_cast<std::size_t>(size));
  std::atomic_signal_fence(std::memory_order_release);
  open_ = kind;
  return true;
}

// In this order a signal handler's Settled() finds one whole event at every
// step: the end in place, counted as whole, the event no longer open.
void CastBuffer::CloseEvent() {
  if (!open_) return;
  std::memcpy(text_ + end_, kEventEnd, kEventEndSize);
  std::atomic_signal_fence(std::memory_order_release);
  whole_ = end_ + kEventEndSize;
  std::atomic_signal_fence(std::memory_order_release);
  open_ = 0;
  std::atomic_signal_fence(std::memory_order_release);
  end_ = whole_;
}

void CastBuffer::Put(const char* text, std::size_t count) {
  std::memcpy(text_ + end_, text, count);
  std::atomic_signal_fence(std::memory_order_release);
  end_ = end_ + count;
}

void CastBuffer::Drop(std::size_t count) {
  if (count > whole_) count = whole_;
  std::memmove(text_, text_ + count, end_ - count);
  std::atomic_signal_fence(std::memory_order_release);
  end_ = end_ - count;
  whole_ = whole_ - count;
}

CastBuffer::Snapshot CastBuffer::Settled() const {
  if (!open_) return {text_, whole_, "", 0};
  return {text_, end_, kEventEnd, kEventEndSize};
}

}  // namespace quorvane::host
