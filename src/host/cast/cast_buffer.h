#pragma once
// A session recording in asciinema's cast format (version 2), collected in a
// fixed buffer: a header line, then one line per event, `[1.234, "o", "..."]`
// for what the caller was sent and `[1.234, "i", "..."]` for what the caller
// typed. The door's bytes are code page 437; each becomes its UTF-8 form for a
// caller (controls and ASCII as they are, so escape sequences stay) through
// the one table, escaped for a JSON string.
//
// Bytes go into the open event of their kind, which a new one of the other
// kind, CloseEvent() or a full buffer closes. Only closed events count as
// whole: whole() is a run of complete lines the owner writes out and then
// Drops. No I/O, no allocation.

#include <cstddef>
#include <cstdint>

namespace quorvane::host {

class CastBuffer {
 public:
  static constexpr std::size_t kSize = 64 * 1024;
  static constexpr int kWidth = 80;
  static constexpr int kHeight = 25;

  // The header line, first and alone: the screen's size, the start as seconds
  // since the Unix epoch and the title (UTF-8; a broken sequence is one "?").
  void Header(int64_t unixSeconds, const char* title);

  // Bytes the caller was sent at `millis` after the start (the time counts
  // only for an event this call opens). Returns how many were taken: fewer
  // when the buffer filled up, the event then closed; write out, Drop, and
  // hand the rest again.
  std::size_t Output(int64_t millis, const uint8_t* bytes, std::size_t count) {
    return Append('o', millis, bytes, count);
  }
  // Bytes the caller typed, as the door got them.
  std::size_t Input(int64_t millis, const uint8_t* bytes, std::size_t count) {
    return Append('i', millis, bytes, count);
  }
  void CloseEvent();
  // 'o' or 'i' while an event of that kind is open, else 0.
  char openKind() const { return open_; }

  // Complete lines, from the start of the buffer.
  const char* whole() const { return text_; }
  std::size_t wholeSize() const { return whole_; }
  // The first `count` whole bytes were written out.
  void Drop(std::size_t count);

  // Everything so far, the open event closed: `text` up to `size`, then
  // `tail` (empty while no event is open). Reads nothing but plain fields, so
  // a signal handler may write it out as it stands.
  struct Snapshot {
    const char* text;
    std::size_t size;
    const char* tail;
    std::size_t tailSize;
  };
  Snapshot Settled() const;

 private:
  std::size_t Append(char kind, int64_t millis, const uint8_t* bytes, std::size_t count);
  bool Open(char kind, int64_t millis);
  void Put(const char* text, std::size_t count);

  char text_[kSize];
  // Updated once per call, after the text it covers, so a signal handler that
  // reads them finds that text in place.
  volatile std::size_t whole_ = 0;
  volatile std::size_t end_ = 0;
  volatile char open_ = 0;  // the kind of the open event, 0 for none
};

// How one byte of the door's stream stands in a JSON string: its UTF-8 form
// for a caller, with '"', '\' and the controls escaped. At most 6 characters.
struct CastCharacter {
  uint8_t size;
  char text[6];
};
const CastCharacter& CastCharacterOf(uint8_t byte);

}  // namespace quorvane::host
