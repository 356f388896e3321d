/*
 * Turns screens, keys, session facts and texts into frames, each a type byte, a two-byte length
 * and a payload, and back again. Encoders write into the caller's buffer and return the bytes
 * used, 0 when no frame was made. On the receiving side FrameReader collects a byte stream into
 * whole frames, and the Decode functions check type and payload before they touch their output, so
 * a refused frame changes nothing. Decoded string views point into the frame's payload and last no
 * longer than it does.
 */
#include "host/sysop_protocol/console_protocol.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace quorvane::host::console_protocol {
namespace {

// Low byte first whatever the machine's own order: 0x1234 is written as 34 12.
void PutU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetU16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// Writes the header for `length` payload bytes; nullptr when `out` is too small.
uint8_t* BeginFrame(std::span<uint8_t> out, uint8_t type, std::size_t length) {
  // The first test keeps the length within the protocol's bound, which FrameReader enforces on the
  // other end.
  if (length > kMaxPayload || out.size() < kHeaderBytes + length) return nullptr;
  out[0] = type;
  PutU16(out.data() + 1, static_cast<uint16_t>(length));
  return out.data() + kHeaderBytes;
}

void PutCursor(uint8_t* at, const Screen& screen) {
  at[0] = screen.cursorColumn;
  at[1] = screen.cursorRow;
  PutU16(at + 2, screen.cursorShape);
  at[4] = screen.videoEnabled ? kFlagVideoEnabled : 0;
}

void GetCursor(const uint8_t* at, Screen& screen) {
  screen.cursorColumn = at[0];
  screen.cursorRow = at[1];
  screen.cursorShape = GetU16(at + 2);
  screen.videoEnabled = (at[4] & kFlagVideoEnabled) != 0;
}

// Lets EncodeUpdate tell a cursor move, which needs a frame even when no cell changed, from no
// change at all.
bool SameCursor(const Screen& a, const Screen& b) {
  return a.cursorColumn == b.cursorColumn && a.cursorRow == b.cursorRow &&
         a.cursorShape == b.cursorShape && a.videoEnabled == b.videoEnabled;
}

// The length of the UTF-8 sequence starting at `bytes[0]` (1..4), or 0 when
// it is not a well-formed one (overlong forms and surrogates included).
std::size_t Utf8SequenceLength(std::span<const uint8_t> bytes) {
  // Reads the first byte unasked, so callers must pass at least one.
  const uint8_t lead = bytes[0];
  if (lead < 0x80) return 1;
  std::size_t length;
  // The smallest code that needs this many bytes. C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  uint32_t minimum;
  uint32_t code;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, minimum = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, minimum = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, minimum = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, which is above
    // the 0x800 minimum for three bytes.
    code = (code << 6) | (bytes[i] & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  // Some terminals take these as commands; C2 9B, for one, is the control sequence introducer, as
  // ESC [ is.
  if (code >= 0x80 && code <= 0x9F) return 0;  // C1 controls
  return length;
}

// Meant for one-byte characters: it also says yes to 0x80 and above, so callers check first that
// the sequence length is 1. Carriage return and ESC are refused.
bool IsPrintableByte(uint8_t byte) {
  return byte == '\n' || byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

// Copies `text` into `out` as printable UTF-8, at most `room` bytes, never
// splitting a character; returns the bytes written.
std::size_t PutText(uint8_t* out, std::size_t room, std::string_view text) {
  std::size_t written = 0;
  std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  while (!rest.empty()) {
    std::size_t length = Utf8SequenceLength(rest);
    const bool printable = length > 1 || (length == 1 && IsPrintableByte(rest[0]));
    // Each control character or malformed byte becomes one question mark. A sequence cut short
    // after E2 82 gives two, since the scan moves on by a single byte each time.
    const std::size_t emit = printable ? length : 1;
    // With room for 4 bytes, two letters followed by a three-byte character stop after the
    // letters, as 2 + 3 is more than 4.
    if (written + emit > room) break;
    if (printable) {
      std::memcpy(out + written, rest.data(), length);
    } else {
      out[written] = '?';
      length = length ? length : 1;
    }
    written += emit;
    rest = rest.subspan(length);
  }
  return written;
}

std::size_t EncodeText(std::span<uint8_t> out, uint8_t type, std::span<const uint8_t> prefix,
                       std::string_view text) {
  // Without this test the subtractions below could wrap round to a huge room.
  if (out.size() < kHeaderBytes + prefix.size()) return 0;
  const std::size_t room = std::min(kMaxPayload, out.size() - kHeaderBytes) - prefix.size();
  uint8_t* payload = out.data() + kHeaderBytes;
  std::copy(prefix.begin(), prefix.end(), payload);
  const std::size_t length = prefix.size() + PutText(payload + prefix.size(), room, text);
  // The header goes in last, because the text's length is known only after it was cut and cleaned.
  return BeginFrame(out, type, length) ? kHeaderBytes + length : 0;
}

// One "key=value\n" line of INFO. A text is cut to the room left; a number
// or a yes/no (`whole`) is left out when it does not fit, as a cut one reads
// as another value or none.
void PutLine(uint8_t* out, std::size_t room, std::size_t& used, std::string_view key,
             std::string_view value, bool whole = false) {
  // The key, the equals sign and the line feed must fit, and a `whole` value too. With 10 bytes
  // left, pid=1234 needs 9 and is written, while pid=123456 needs 11 and is left out. A text
  // bbs=abcdefgh needs only 5 to begin and is cut to abcde.
  const std::size_t need = key.size() + 1 + (whole ? value.size() : 0) + 1;
  if (used + need > room) return;
  std::memcpy(out + used, key.data(), key.size());
  used += key.size();
  out[used++] = '=';
  // A value never holds a line feed: it would start another line.
  std::size_t length = 0;
  while (length < value.size() && value[length] != '\n') ++length;
  // One byte is held back for the line feed, without which DecodeInfo would refuse the whole
  // frame.
  used += PutText(out + used, room - used - 1, value.substr(0, length));
  out[used++] = '\n';
}

void PutNumber(uint8_t* out, std::size_t room, std::size_t& used, std::string_view key, int value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  PutLine(out, room, used, key, std::string_view(digits, result.ptr - digits), true);
}

// Copies a value into a fixed field, cut at a character boundary.
template <std::size_t N>
void TakeText(char (&field)[N], std::string_view value) {
  // The value must be well-formed UTF-8: at a malformed byte the step would be 0 and the loop
  // would not end. DecodeInfo checks the whole payload before it calls this, and splitting at
  // ASCII characters keeps the pieces well-formed.
  std::size_t length = 0;
  std::span<const uint8_t> rest(reinterpret_cast<const uint8_t*>(value.data()), value.size());
  while (!rest.empty()) {
    const std::size_t step = Utf8SequenceLength(rest);
    // The last byte of the field is kept for the terminating zero.
    if (length + step > N - 1) break;
    length += step;
    rest = rest.subspan(step);
  }
  std::memcpy(field, value.data(), length);
  field[length] = '\0';
}

bool TakeNumber(int& field, std::string_view value) {
  int number = 0;
  const auto result = std::from_chars(value.data(), value.data() + value.size(), number);
  // The number must fill the whole value and fit an int: an empty value, 12x and an overflow are
  // refused, and the field keeps what it had. A minus sign is accepted.
  if (result.ec != std::errc() || result.ptr != value.data() + value.size()) return false;
  field = number;
  return true;
}

std::string_view AsText(std::span<const uint8_t> bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

// FrameReader asks this about the first byte of each frame, so a new type has to be listed here or
// its first frame ends the stream as malformed.
bool IsKnownFrameType(uint8_t type) {
  switch (type) {
    case frame::kHello:
    case frame::kKey:
    case frame::kDetach:
    case frame::kSize:
    case frame::kShellIn:
    case frame::kTerm:
    case frame::kInfo:
    case frame::kScreen:
    case frame::kChanges:
    case frame::kShellBegin:
    case frame::kShellOut:
    case frame::kShellEnd:
    case frame::kEnd:
    case frame::kError:
      return true;
    default:
      return false;
  }
}

void Screen::Assign(const ScreenImage& image) {
  std::memcpy(cells, image.cells, kCellBytes);
  // The frame has one byte for each coordinate; a column of 300 goes out as 255 and does not wrap
  // to 44.
  cursorColumn = static_cast<uint8_t>(std::clamp(image.cursorColumn, 0, 255));
  cursorRow = static_cast<uint8_t>(std::clamp(image.cursorRow, 0, 255));
  cursorShape = image.cursorShape;
  videoEnabled = image.videoEnabled;
}

// The image borrows this screen's cells, so the screen must outlive it and later changes show
// through.
ScreenImage Screen::Image() const {
  ScreenImage image;
  image.cells = cells;
  image.cursorColumn = cursorColumn;
  image.cursorRow = cursorRow;
  image.cursorShape = cursorShape;
  image.videoEnabled = videoEnabled;
  return image;
}

std::size_t EncodeFrame(std::span<uint8_t> out, uint8_t type, std::span<const uint8_t> payload) {
  uint8_t* at = BeginFrame(out, type, payload.size());
  if (!at) return 0;
  std::copy(payload.begin(), payload.end(), at);
  return kHeaderBytes + payload.size();
}

std::size_t EncodeHello(std::span<uint8_t> out, const Hello& hello) {
  const uint8_t payload[] = {hello.version, hello.mode};
  return EncodeFrame(out, frame::kHello, payload);
}

std::size_t EncodeKey(std::span<uint8_t> out, Keystroke key) {
  const uint8_t payload[] = {key.ascii, key.scan};
  return EncodeFrame(out, frame::kKey, payload);
}

std::size_t EncodeDetach(std::span<uint8_t> out) {
  return EncodeFrame(out, frame::kDetach, {});
}

std::size_t EncodeSize(std::span<uint8_t> out, TerminalSize size) {
  uint8_t payload[4];
  PutU16(payload, size.columns);
  PutU16(payload + 2, size.rows);
  return EncodeFrame(out, frame::kSize, payload);
}

// Letters and digits are compared as ASCII ranges, so the locale has no say. An empty type passes.
bool IsTerminalType(std::string_view type) {
  if (type.size() > kMaxTermLength) return false;
  for (const char c : type) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '+' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::size_t EncodeTerm(std::span<uint8_t> out, std::string_view type) {
  if (!IsTerminalType(type)) return 0;
  return EncodeFrame(out, frame::kTerm,
                     std::span(reinterpret_cast<const uint8_t*>(type.data()), type.size()));
}

std::size_t EncodeScreen(std::span<uint8_t> out, const Screen& screen) {
  uint8_t* at = BeginFrame(out, frame::kScreen, kScreenPayload);
  if (!at) return 0;
  std::memcpy(at, screen.cells, kCellBytes);
  PutCursor(at + kCellBytes, screen);
  return kHeaderBytes + kScreenPayload;
}

// Encodes what changed from `previous` to `next` as the cursor followed by runs of cells, or as a
// whole screen once the runs would be no shorter. The receiver patches its own copy, so `previous`
// must be the screen it now holds. 0 means that nothing changed or that the buffer is too small.
std::size_t EncodeUpdate(std::span<uint8_t> out, const Screen& previous, const Screen& next) {
  // A gap of unchanged cells shorter than this costs less inside a run than a new run header.
  constexpr int kJoinGap = static_cast<int>(kRunHeaderBytes / 2);
  // The size a frame of runs must stay below: that of a full screen frame, or the buffer if it is
  // smaller.
  const std::size_t limit = std::min(out.size(), kHeaderBytes + kScreenPayload);
  if (limit < kHeaderBytes + kCursorBytes) return 0;
  uint8_t* const payload = out.data() + kHeaderBytes;
  // The cursor comes first in the payload but is filled in at the end; the runs start behind it.
  std::size_t used = kCursorBytes;
  bool any = !SameCursor(previous, next);
  const auto changed = [&](int cell) {
    return std::memcmp(previous.cells + 2 * cell, next.cells + 2 * cell, 2) != 0;
  };
  int cell = 0;
  while (cell < kCells) {
    if (!changed(cell)) {
      ++cell;
      continue;
    }
    // The run goes on while the next changed cell is no more than the join gap away.
    int end = cell + 1;
    // The window moves along with `end`. With a run header of 4 bytes the gap is 2: changes at
    // cells 10 and 13 make one run of 4 cells, while changes at 10 and 14 make two runs.
    for (int look = end; look < kCells && look <= end + kJoinGap; ++look) {
      if (changed(look)) end = look + 1;
    }
    const int count = end - cell;
    const std::size_t need = kRunHeaderBytes + 2 * static_cast<std::size_t>(count);
    // The full screen overwrites the runs collected so far in the same buffer.
    if (kHeaderBytes + used + need >= limit) return EncodeScreen(out, next);
    PutU16(payload + used, static_cast<uint16_t>(cell));
    PutU16(payload + used + 2, static_cast<uint16_t>(count));
    std::memcpy(payload + used + kRunHeaderBytes, next.cells + 2 * cell, 2 * count);
    used += need;
    any = true;
    cell = end;
  }
  if (!any) return 0;
  PutCursor(payload, next);
  BeginFrame(out, frame::kChanges, used);
  return kHeaderBytes + used;
}

// A small buffer gives a shorter frame, with texts cut and lines left out. Room is given out in
// the order of these calls, so the earlier lines come first when it is scarce.
std::size_t EncodeInfo(std::span<uint8_t> out, const SessionInfo& info) {
  if (out.size() < kHeaderBytes) return 0;
  const std::size_t room = std::min(kMaxPayload, out.size() - kHeaderBytes);
  uint8_t* payload = out.data() + kHeaderBytes;
  std::size_t used = 0;
  PutNumber(payload, room, used, "pid", info.pid);
  PutLine(payload, room, used, "caller", info.caller);
  PutLine(payload, room, used, "bbs", info.bbs);
  PutLine(payload, room, used, "line", info.line);
  PutLine(payload, room, used, "charset", info.charset);
  PutNumber(payload, room, used, "on", info.minutesOn);
  PutNumber(payload, room, used, "left", info.minutesLeft);
  PutNumber(payload, room, used, "waiting", info.secondsWaiting);
  PutLine(payload, room, used, "terminal", info.terminal ? "yes" : "no", true);
  // Sent only when true; without the line DecodeInfo leaves the field at its default.
  if (info.takesTerm) PutLine(payload, room, used, "shellterm", "yes", true);
  if (info.state[0]) PutLine(payload, room, used, "state", info.state);
  BeginFrame(out, frame::kInfo, used);
  return kHeaderBytes + used;
}

std::size_t EncodeEnd(std::span<uint8_t> out, uint8_t exitCode, std::string_view text) {
  const uint8_t prefix[] = {exitCode};
  return EncodeText(out, frame::kEnd, prefix, text);
}

std::size_t EncodeError(std::span<uint8_t> out, std::string_view text) {
  return EncodeText(out, frame::kError, {}, text);
}

std::size_t EncodeBytes(std::span<uint8_t> out, uint8_t type, std::span<const uint8_t> bytes) {
  return EncodeFrame(out, type, bytes);
}

bool DecodeHello(const Frame& frame, Hello& hello) {
  if (frame.type != frame::kHello || frame.payload.size() != 2) return false;
  // An unknown mode is refused, while any version is passed on for the caller to judge.
  if (frame.payload[1] != kModeQuery && frame.payload[1] != kModeAttach) return false;
  hello.version = frame.payload[0];
  hello.mode = frame.payload[1];
  return true;
}

bool DecodeKey(const Frame& frame, Keystroke& key) {
  if (frame.type != frame::kKey || frame.payload.size() != 2) return false;
  key.ascii = frame.payload[0];
  key.scan = frame.payload[1];
  return true;
}

bool DecodeSize(const Frame& frame, TerminalSize& size) {
  if (frame.type != frame::kSize || frame.payload.size() != 4) return false;
  const uint16_t columns = GetU16(frame.payload.data());
  const uint16_t rows = GetU16(frame.payload.data() + 2);
  // A terminal with no columns or no rows is refused, so callers can count on at least 1 of each.
  if (columns == 0 || rows == 0) return false;
  size = {columns, rows};
  return true;
}

bool DecodeTerm(const Frame& frame, std::string_view& type) {
  if (frame.type != frame::kTerm) return false;
  const std::string_view text = AsText(frame.payload);
  if (!IsTerminalType(text)) return false;
  type = text;
  return true;
}

bool DecodeScreen(const Frame& frame, Screen& screen) {
  if (frame.type != frame::kScreen || frame.payload.size() != kScreenPayload) return false;
  std::memcpy(screen.cells, frame.payload.data(), kCellBytes);
  GetCursor(frame.payload.data() + kCellBytes, screen);
  return true;
}

bool DecodeChanges(const Frame& frame, Screen& screen) {
  if (frame.type != frame::kChanges || frame.payload.size() < kCursorBytes) return false;
  const std::span<const uint8_t> runs = frame.payload.subspan(kCursorBytes);
  // Every run is checked before any is applied.
  for (std::size_t at = 0; at < runs.size();) {
    if (runs.size() - at < kRunHeaderBytes) return false;
    const std::size_t offset = GetU16(runs.data() + at);
    const std::size_t count = GetU16(runs.data() + at + 2);
    // An empty run is refused, and a run must end within the screen: offset kCells - 1 with count
    // 1 is the last one that fits. Both numbers come from 16 bits, so their sum cannot wrap.
    if (count == 0 || offset + count > static_cast<std::size_t>(kCells)) return false;
    if (runs.size() - at - kRunHeaderBytes < 2 * count) return false;
    at += kRunHeaderBytes + 2 * count;
  }
  // The second pass needs no checks of its own. Runs are applied in order, so where two overlap
  // the later one stays.
  for (std::size_t at = 0; at < runs.size();) {
    const std::size_t offset = GetU16(runs.data() + at);
    const std::size_t count = GetU16(runs.data() + at + 2);
    std::memcpy(screen.cells + 2 * offset, runs.data() + at + kRunHeaderBytes, 2 * count);
    at += kRunHeaderBytes + 2 * count;
  }
  GetCursor(frame.payload.data(), screen);
  return true;
}

bool DecodeInfo(const Frame& frame, SessionInfo& info) {
  // TakeText relies on this check of the whole payload.
  if (frame.type != frame::kInfo || !IsPrintableText(frame.payload)) return false;
  // Filled aside and copied over `info` only at the end, so a bad line far down leaves the
  // caller's facts whole. Keys that do not come keep their defaults, and a repeated key takes its
  // last value.
  SessionInfo decoded;
  std::string_view rest = AsText(frame.payload);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;  // every line ends
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    // The first equals sign splits the line, so a value may hold more of them: line=a=b gives the
    // value a=b.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    bool good = true;
    if (key == "pid") {
      good = TakeNumber(decoded.pid, value);
    } else if (key == "caller") {
      TakeText(decoded.caller, value);
    } else if (key == "bbs") {
      TakeText(decoded.bbs, value);
    } else if (key == "line") {
      TakeText(decoded.line, value);
    } else if (key == "charset") {
      TakeText(decoded.charset, value);
    } else if (key == "on") {
      good = TakeNumber(decoded.minutesOn, value);
    } else if (key == "left") {
      good = TakeNumber(decoded.minutesLeft, value);
    } else if (key == "waiting") {
      good = TakeNumber(decoded.secondsWaiting, value);
    } else if (key == "terminal") {
      // Any other word here spoils the frame, whereas for shellterm it simply counts as no.
      good = value == "yes" || value == "no";
      decoded.terminal = value == "yes";
    } else if (key == "shellterm") {
      decoded.takesTerm = value == "yes";
    } else if (key == "state") {
      TakeText(decoded.state, value);
    }
    // Keys a later version adds are passed over.
    if (!good) return false;
  }
  info = decoded;
  return true;
}

bool DecodeEnd(const Frame& frame, uint8_t& exitCode, std::string_view& text) {
  // The exit code is a byte of its own before the text, so it must be there even when the text is
  // empty, and the text check skips it.
  if (frame.type != frame::kEnd || frame.payload.empty()) return false;
  if (!IsPrintableText(frame.payload.subspan(1))) return false;
  exitCode = frame.payload[0];
  text = AsText(frame.payload.subspan(1));
  return true;
}

bool DecodeError(const Frame& frame, std::string_view& text) {
  if (frame.type != frame::kError || !IsPrintableText(frame.payload)) return false;
  text = AsText(frame.payload);
  return true;
}

// Looks at the payload alone; the caller has to check the type.
bool DecodeEmpty(const Frame& frame) {
  return frame.payload.empty();
}

bool IsPrintableText(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t length = Utf8SequenceLength(bytes);
    if (length == 0 || (length == 1 && !IsPrintableByte(bytes[0]))) return false;
    bytes = bytes.subspan(length);
  }
  return true;
}

// Returns at most one frame per call and moves `input` past the bytes it used, so the caller
// repeats the call until kNeedMore. A frame may arrive in pieces of any size, since the part
// received waits in buffer_. After a malformed header every later call fails too, as nothing in
// the stream marks where the next frame would start.
FrameReader::Result FrameReader::Feed(std::span<const uint8_t>& input, Frame& frame) {
  if (failed_) return Result::kMalformed;
  for (;;) {
    if (have_ >= kHeaderBytes) {
      const std::size_t length = GetU16(buffer_ + 1);
      const std::size_t total = kHeaderBytes + length;
      // A frame without payload is complete as soon as its header is, and is returned from here
      // even when no input is left.
      if (have_ == total) {
        have_ = 0;  // the frame stays in the buffer until the next Feed copies over it
        frame.type = buffer_[0];
        frame.payload = std::span<const uint8_t>(buffer_ + kHeaderBytes, length);
        return Result::kFrame;
      }
      // Takes no more than this frame still lacks, leaving the bytes of the next one in `input`.
      const std::size_t take = std::min(total - have_, input.size());
      if (take == 0) return Result::kNeedMore;  // an empty span may have no data at all
      std::memcpy(buffer_ + have_, input.data(), take);
      have_ += take;
      input = input.subspan(take);
      if (have_ < total) return Result::kNeedMore;
      continue;
    }
    if (input.empty()) return Result::kNeedMore;
    // The header is taken byte by byte, so a wrong type is caught at once, before its length has
    // come.
    buffer_[have_++] = input[0];
    input = input.subspan(1);
    if (have_ == 1 && !IsKnownFrameType(buffer_[0])) {
      failed_ = true;
      return Result::kMalformed;
    }
    // Checked before any payload is copied, so the copy above never handles a frame longer than
    // kMaxPayload allows.
    if (have_ == kHeaderBytes && GetU16(buffer_ + 1) > kMaxPayload) {
      failed_ = true;
      return Result::kMalformed;
    }
  }
}

}  // namespace quorvane::host::console_protocol
