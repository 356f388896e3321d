// The console protocol as a viewer or the door reads it: the input after two
// set-up bytes is a frame stream, read once whole and once cut into pieces
// (empty ones too) where the first byte's generator says; both must give the
// same frames and fail at the same place, and every frame's payload lies in
// its reader. Each frame is then decoded as every type: a refused SCREEN or
// CHANGES leaves the screen as it was, and whatever decodes is encoded again
// into a buffer whose size the second byte sets, read back and decoded to
// the same value (or, cut to fit, to a part of it). The payload bytes also
// become a session's facts, a text and a changed screen, each encoded into
// that buffer and decoded back the same way.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/cut_generator.h"
#include "fuzz/reader_harness.h"
#include "host/sysop_protocol/console_protocol.h"

namespace {

namespace protocol = quorvane::host::console_protocol;
using protocol::Frame;
using protocol::FrameReader;
using protocol::Screen;
using protocol::SessionInfo;
using Bytes = std::vector<uint8_t>;

// Updates are encoded from at most this many frames of an input: each one
// looks at every cell twice.
constexpr std::size_t kUpdatesChecked = 4;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "console protocol: %s\n", what);
  std::abort();
}

// Screen's own == compares cell by cell, which the fuzzer's instrumentation
// makes the dearest thing in a run.
bool Same(const Screen& a, const Screen& b) {
  return std::memcmp(a.cells, b.cells, sizeof(a.cells)) == 0 && a.cursorColumn == b.cursorColumn &&
         a.cursorRow == b.cursorRow && a.cursorShape == b.cursorShape &&
         a.videoEnabled == b.videoEnabled;
}

// A piece's size: often nothing or one byte, else up to a frame and more.
std::size_t PieceSize(quorvane::fuzzing::CutGenerator& cuts) {
  const uint32_t draw = cuts.Next();
  switch (draw & 3) {
    case 0:
      return 0;
    case 1:
      return 1;
    case 2:
      return 1 + (draw >> 2) % 16;
    default:
      return 1 + (draw >> 2) % protocol::kMaxFrame;
  }
}

struct Read {
  std::vector<std::pair<uint8_t, Bytes>> frames;
  bool malformed = false;
  std::size_t pending = 0;
};

void RecordFrame(const FrameReader& reader, const Frame& frame, Read& read) {
  const auto* inside = reinterpret_cast<const uint8_t*>(&reader);
  Require(frame.payload.data() >= inside &&
              frame.payload.data() + frame.payload.size() <= inside + sizeof(reader),
          "a payload outside its reader");
  read.frames.push_back({frame.type, Bytes(frame.payload.begin(), frame.payload.end())});
}

// Feeds one piece until the reader wants more; false once it failed.
bool FeedPiece(FrameReader& reader, std::span<const uint8_t> piece, Read& read) {
  for (;;) {
    Frame frame;
    switch (reader.Feed(piece, frame)) {
      case FrameReader::Result::kFrame:
        RecordFrame(reader, frame, read);
        break;
      case FrameReader::Result::kNeedMore:
        Require(piece.empty(), "more wanted with bytes left");
        read.pending = reader.pending();
        return true;
      case FrameReader::Result::kMalformed:
        Require(reader.failed(), "a malformed stream not marked failed");
        read.malformed = true;
        return false;
    }
  }
}

// The one frame `bytes` hold, as a fresh reader reads it.
Frame ReadOne(FrameReader& reader, std::span<const uint8_t> bytes) {
  reader.Reset();
  Frame frame;
  Require(reader.Feed(bytes, frame) == FrameReader::Result::kFrame, "an encoded frame not read");
  Require(bytes.empty(), "an encoded frame longer than it says");
  return frame;
}

// A decoded text field of a frame cut to fit: the whole value, a part of it
// from its start, or the field's default when its line did not fit.
bool PartOf(std::string_view part, std::string_view whole, std::string_view fallback) {
  return part == fallback || whole.substr(0, part.size()) == part;
}

void CheckInfo(const SessionInfo& info, std::span<uint8_t> out) {
  static uint8_t full[protocol::kMaxFrame];
  static FrameReader reader;
  const std::size_t fullSize = protocol::EncodeInfo(full, info);
  Require(fullSize > 0, "INFO not encoded into a whole frame's room");
  SessionInfo whole;
  Require(protocol::DecodeInfo(ReadOne(reader, std::span(full, fullSize)), whole),
          "an encoded INFO refused");
  uint8_t again[protocol::kMaxFrame];
  const std::size_t againSize = protocol::EncodeInfo(again, whole);
  Require(againSize == fullSize && std::memcmp(again, full, fullSize) == 0,
          "INFO not the same once decoded");

  const std::size_t size = protocol::EncodeInfo(out, info);
  Require(size <= out.size(), "INFO past its buffer");
  if (size == 0) return;
  SessionInfo cut;
  Require(protocol::DecodeInfo(ReadOne(reader, out.first(size)), cut), "a cut INFO refused");
  const SessionInfo fallback;
  Require(cut.pid == whole.pid || cut.pid == fallback.pid, "a cut INFO's pid changed");
  Require(cut.minutesOn == whole.minutesOn || cut.minutesOn == fallback.minutesOn,
          "a cut INFO's minutes on changed");
  Require(cut.minutesLeft == whole.minutesLeft || cut.minutesLeft == fallback.minutesLeft,
          "a cut INFO's minutes left changed");
  Require(
      cut.secondsWaiting == whole.secondsWaiting || cut.secondsWaiting == fallback.secondsWaiting,
      "a cut INFO's waiting time changed");
  Require(cut.terminal == whole.terminal || cut.terminal == fallback.terminal,
          "a cut INFO's terminal changed");
  Require(PartOf(cut.caller, whole.caller, fallback.caller), "a cut INFO's caller changed");
  Require(PartOf(cut.bbs, whole.bbs, fallback.bbs), "a cut INFO's BBS changed");
  Require(PartOf(cut.line, whole.line, fallback.line), "a cut INFO's line changed");
  Require(PartOf(cut.charset, whole.charset, fallback.charset), "a cut INFO's charset changed");
}

template <std::size_t N>
void FillText(char (&field)[N], std::span<const uint8_t>& bytes) {
  std::size_t length = bytes.empty() ? 0 : bytes[0] % N;
  bytes = bytes.subspan(bytes.empty() ? 0 : 1);
  if (length > bytes.size()) length = bytes.size();
  std::copy_n(bytes.begin(), length, field);
  field[length] = 0;
  bytes = bytes.subspan(length);
}

int TakeInt(std::span<const uint8_t>& bytes) {
  uint32_t value = 0;
  for (int i = 0; i < 4 && !bytes.empty(); ++i) {
    value = value << 8 | bytes[0];
    bytes = bytes.subspan(1);
  }
  return static_cast<int>(value);
}

SessionInfo InfoFrom(std::span<const uint8_t> bytes) {
  SessionInfo info;
  info.pid = TakeInt(bytes);
  FillText(info.caller, bytes);
  FillText(info.bbs, bytes);
  FillText(info.line, bytes);
  FillText(info.charset, bytes);
  info.minutesOn = TakeInt(bytes);
  info.minutesLeft = TakeInt(bytes);
  info.secondsWaiting = TakeInt(bytes);
  info.terminal = !bytes.empty() && (bytes[0] & 1);
  return info;
}

// END and ERROR: what decodes is printable, the whole text when it was and
// fits, else a part of it from its start.
void CheckText(std::span<const uint8_t> bytes, uint8_t exitCode, std::span<uint8_t> out) {
  static FrameReader reader;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const bool printable = protocol::IsPrintableText(bytes);
  std::size_t size = protocol::EncodeEnd(out, exitCode, text);
  Require(size <= out.size(), "END past its buffer");
  if (size > 0) {
    uint8_t code = 0;
    std::string_view decoded;
    Require(protocol::DecodeEnd(ReadOne(reader, out.first(size)), code, decoded),
            "an encoded END refused");
    Require(code == exitCode, "END's exit code changed");
    Require(!printable || text.substr(0, decoded.size()) == decoded, "END's text changed");
    Require(!printable || decoded.size() == text.size() || size + 4 > out.size() ||
                size + 4 > protocol::kMaxFrame,
            "END's text cut with room left");
  }
  size = protocol::EncodeError(out, text);
  Require(size <= out.size(), "ERROR past its buffer");
  if (size > 0) {
    std::string_view decoded;
    Require(protocol::DecodeError(ReadOne(reader, out.first(size)), decoded),
            "an encoded ERROR refused");
    Require(!printable || text.substr(0, decoded.size()) == decoded, "ERROR's text changed");
  }
}

// `screen` changed where the bytes say (cell, character, attribute), the
// cursor by the first five; the update encoded and applied to `screen`.
void CheckUpdate(const Screen& screen, std::span<const uint8_t> bytes, std::span<uint8_t> out) {
  static FrameReader reader;
  Screen next = screen;
  if (bytes.size() >= protocol::kCursorBytes) {
    next.cursorColumn = bytes[0];
    next.cursorRow = bytes[1];
    next.cursorShape = static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
    next.videoEnabled = bytes[4] & 1;
  }
  for (std::size_t i = protocol::kCursorBytes; i + 3 < bytes.size(); i += 4) {
    const std::size_t cell = (bytes[i] | bytes[i + 1] << 8) % protocol::kCells;
    next.cells[2 * cell] = bytes[i + 2];
    next.cells[2 * cell + 1] = bytes[i + 3];
  }
  const std::size_t size = protocol::EncodeUpdate(out, screen, next);
  Require(size <= out.size(), "an update past its buffer");
  constexpr std::size_t kScreenFrame = protocol::kHeaderBytes + protocol::kScreenPayload;
  if (size == 0) {
    Require(Same(next, screen) || out.size() < kScreenFrame, "an update lost with room for it");
    return;
  }
  Require(size <= kScreenFrame, "an update larger than a SCREEN");
  const Frame frame = ReadOne(reader, out.first(size));
  Screen applied = screen;
  const bool decoded = frame.type == protocol::frame::kScreen
                           ? protocol::DecodeScreen(frame, applied)
                           : protocol::DecodeChanges(frame, applied);
  Require(decoded, "an encoded update refused");
  Require(Same(applied, next), "an update did not make the screen");
}

// Every decoder on one frame; what decodes goes round again.
void CheckFrame(const Frame& frame, Screen& screen, std::span<uint8_t> out) {
  static FrameReader reader;
  Screen before = screen;
  if (!protocol::DecodeScreen(frame, screen))
    Require(Same(screen, before), "a refused SCREEN drew");
  before = screen;
  if (!protocol::DecodeChanges(frame, screen))
    Require(Same(screen, before), "refused CHANGES drew");

  protocol::Hello hello;
  if (protocol::DecodeHello(frame, hello)) {
    protocol::Hello back;
    const std::size_t size = protocol::EncodeHello(out, hello);
    Require(size == 0 || (protocol::DecodeHello(ReadOne(reader, out.first(size)), back) &&
                          back.version == hello.version && back.mode == hello.mode),
            "HELLO not round");
  }
  quorvane::host::Keystroke key;
  if (protocol::DecodeKey(frame, key)) {
    quorvane::host::Keystroke back;
    const std::size_t size = protocol::EncodeKey(out, key);
    Require(size == 0 || (protocol::DecodeKey(ReadOne(reader, out.first(size)), back) &&
                          back.ascii == key.ascii && back.scan == key.scan),
            "KEY not round");
  }
  protocol::TerminalSize terminal;
  if (protocol::DecodeSize(frame, terminal)) {
    protocol::TerminalSize back;
    const std::size_t size = protocol::EncodeSize(out, terminal);
    Require(size == 0 || (protocol::DecodeSize(ReadOne(reader, out.first(size)), back) &&
                          back.columns == terminal.columns && back.rows == terminal.rows),
            "SIZE not round");
  }
  SessionInfo info;
  if (protocol::DecodeInfo(frame, info)) CheckInfo(info, out);
  uint8_t exitCode = 0;
  std::string_view text;
  if (protocol::DecodeEnd(frame, exitCode, text)) {
    Require(protocol::IsPrintableText(frame.payload.subspan(1)), "END decoded unprintable");
  }
  if (protocol::DecodeError(frame, text)) {
    Require(protocol::IsPrintableText(frame.payload), "ERROR decoded unprintable");
  }
  if (frame.payload.size() <= protocol::kMaxPayload) {
    const std::size_t size = protocol::EncodeBytes(out, frame.type, frame.payload);
    if (size > 0) {
      const Frame back = ReadOne(reader, out.first(size));
      Require(back.type == frame.type && back.payload.size() == frame.payload.size() &&
                  std::equal(back.payload.begin(), back.payload.end(), frame.payload.begin()),
              "a frame's bytes not round");
      Require(protocol::DecodeEmpty(back) == frame.payload.empty(), "an empty frame not empty");
    }
  }
}

std::size_t OutSize(uint8_t selector) {
  return selector < 128 ? selector : (selector - 128u) * 72u;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::span<const uint8_t> stream(data + 2, size - 2);
  static FrameReader wholeReader;
  static FrameReader cutReader;
  wholeReader.Reset();
  cutReader.Reset();

  Read whole;
  FeedPiece(wholeReader, stream, whole);
  Read cut;
  quorvane::fuzzing::CutGenerator cuts(data[0]);
  for (std::size_t at = 0;;) {
    std::size_t count = PieceSize(cuts);
    if (count > stream.size() - at) count = stream.size() - at;
    // An empty piece as a read of nothing gives it: no bytes behind it at all.
    const std::span<const uint8_t> piece =
        count == 0 ? std::span<const uint8_t>() : stream.subspan(at, count);
    at += count;
    if (!FeedPiece(cutReader, piece, cut) || at == stream.size()) break;
  }
  Require(whole.frames == cut.frames, "a cut stream gave other frames");
  Require(whole.malformed == cut.malformed, "a cut stream failed elsewhere");
  Require(whole.malformed || whole.pending == cut.pending, "a cut stream left another part");

  static uint8_t buffer[9200];
  const std::span<uint8_t> out(buffer, OutSize(data[1]));
  Screen screen;
  std::size_t updates = 0;
  for (const auto& [type, payload] : whole.frames) {
    const Frame frame{type, std::span<const uint8_t>(payload)};
    CheckFrame(frame, screen, out);
    CheckInfo(InfoFrom(payload), out);
    CheckText(payload, type, out);
    if (updates++ < kUpdatesChecked) CheckUpdate(screen, payload, out);
  }
  return 0;
}
