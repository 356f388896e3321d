#pragma once
// The sysop's console protocol (docs/console-protocol.md), as a pure codec the
// door and the viewer share: frames encoded into caller-owned buffers, decoded
// with every length and range checked, and an incremental reader that keeps a
// half-read frame between reads. Nothing here allocates or touches the host.
//
// Frame: type u8, payload length u16 little-endian, payload.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/sysop_terminal.h"

namespace quorvane::host::console_protocol {

inline constexpr uint8_t kVersion = 1;
inline constexpr std::size_t kHeaderBytes = 3;
inline constexpr std::size_t kMaxPayload = 8192;
inline constexpr std::size_t kMaxFrame = kHeaderBytes + kMaxPayload;

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCells = kColumns * kRows;
inline constexpr std::size_t kCellBytes = kCells * 2;

// Frame types. Viewer to door below 80h, door to viewer from 80h.
namespace frame {
inline constexpr uint8_t kHello = 0x01;       // version u8, mode u8
inline constexpr uint8_t kKey = 0x02;         // ascii u8, scan u8
inline constexpr uint8_t kDetach = 0x03;      // empty
inline constexpr uint8_t kSize = 0x04;        // columns u16, rows u16
inline constexpr uint8_t kShellIn = 0x05;     // bytes
inline constexpr uint8_t kTerm = 0x06;        // the viewer's terminal type, to a door that takes it
inline constexpr uint8_t kInfo = 0x81;        // "key=value\n" lines
inline constexpr uint8_t kScreen = 0x82;      // cells[4000], cursor block
inline constexpr uint8_t kChanges = 0x83;     // cursor block, runs of cells
inline constexpr uint8_t kShellBegin = 0x84;  // empty
inline constexpr uint8_t kShellOut = 0x85;    // bytes
inline constexpr uint8_t kShellEnd = 0x86;    // empty
inline constexpr uint8_t kEnd = 0x87;         // exit code u8, text
inline constexpr uint8_t kError = 0x8F;       // text
}  // namespace frame

bool IsKnownFrameType(uint8_t type);

// HELLO modes.
inline constexpr uint8_t kModeQuery = 1;   // INFO, then the door closes
inline constexpr uint8_t kModeAttach = 2;  // INFO, SCREEN, then updates

// The cursor block's flag bits.
inline constexpr uint8_t kFlagVideoEnabled = 0x01;
// The cursor block: column u8, row u8, shape u16, flags u8.
inline constexpr std::size_t kCursorBytes = 5;
inline constexpr std::size_t kScreenPayload = kCellBytes + kCursorBytes;
// A CHANGES run: offset u16 (cell index), count u16, cells[count * 2].
inline constexpr std::size_t kRunHeaderBytes = 4;

struct Frame {
  uint8_t type = 0;
  std::span<const uint8_t> payload;
};

// A whole screen as the viewer keeps it: the cells and the cursor block.
struct Screen {
  uint8_t cells[kCellBytes] = {};
  uint8_t cursorColumn = 0;
  uint8_t cursorRow = 0;
  uint16_t cursorShape = 0x0607;
  bool videoEnabled = true;

  // `image.cells` must hold kCellBytes; cursor positions outside 0..255 are clamped.
  void Assign(const ScreenImage& image);
  ScreenImage Image() const;
  bool operator==(const Screen&) const = default;
};

struct Hello {
  uint8_t version = kVersion;
  uint8_t mode = kModeAttach;
};

struct TerminalSize {
  uint16_t columns = 80;
  uint16_t rows = 25;
};

// The session's facts for `list`. Text fields are UTF-8, zero-terminated;
// longer values are cut at a character boundary.
struct SessionInfo {
  int pid = 0;
  char caller[64] = {};
  char bbs[32] = {};
  char line[96] = {};
  char charset[96] = "CP437";  // and why: "UTF-8 (probe: cursor at column 2)"
  int minutesOn = 0;
  int minutesLeft = 0;
  int secondsWaiting = 0;
  bool terminal = false;   // the door has a terminal of its own
  bool takesTerm = false;  // the door gives its shell the viewer's TERM frame
  // What keeps the session from starting, such as "waiting for a caller on
  // 127.0.0.1:2323"; empty once it runs.
  char state[96] = {};
};

// --- Encoding: each returns the frame's size, or 0 when `out` cannot hold it. ---
std::size_t EncodeFrame(std::span<uint8_t> out, uint8_t type, std::span<const uint8_t> payload);
std::size_t EncodeHello(std::span<uint8_t> out, const Hello& hello);
std::size_t EncodeKey(std::span<uint8_t> out, Keystroke key);
std::size_t EncodeDetach(std::span<uint8_t> out);
std::size_t EncodeSize(std::span<uint8_t> out, TerminalSize size);
// The longest terminal type TERM carries.
inline constexpr std::size_t kMaxTermLength = 63;
// Whether `type` is one TERM can carry: ASCII letters, digits and . _ + -,
// at most kMaxTermLength (empty: the viewer has no terminal type).
bool IsTerminalType(std::string_view type);
// 0 for a type TERM cannot carry.
std::size_t EncodeTerm(std::span<uint8_t> out, std::string_view type);
std::size_t EncodeScreen(std::span<uint8_t> out, const Screen& screen);
// What turns `previous` into `next`: CHANGES when that is smaller than a
// SCREEN, else SCREEN; 0 bytes when nothing differs.
std::size_t EncodeUpdate(std::span<uint8_t> out, const Screen& previous, const Screen& next);
std::size_t EncodeInfo(std::span<uint8_t> out, const SessionInfo& info);
// Text is cut to the payload limit at a character boundary; control
// characters other than line feed and tab become '?'.
std::size_t EncodeEnd(std::span<uint8_t> out, uint8_t exitCode, std::string_view text);
std::size_t EncodeError(std::span<uint8_t> out, std::string_view text);
// An empty frame (DETACH, SHELL_BEGIN, SHELL_END) or raw bytes (SHELL_IN, SHELL_OUT,
// at most kMaxPayload).
std::size_t EncodeBytes(std::span<uint8_t> out, uint8_t type, std::span<const uint8_t> bytes);

// --- Decoding: false for a payload that is malformed for its type. ---
bool DecodeHello(const Frame& frame, Hello& hello);  // version is not checked here
bool DecodeKey(const Frame& frame, Keystroke& key);
bool DecodeSize(const Frame& frame, TerminalSize& size);
// The type stays in the frame's payload.
bool DecodeTerm(const Frame& frame, std::string_view& type);
// SCREEN replaces `screen`, CHANGES applies to it; either leaves it untouched
// when the frame is malformed.
bool DecodeScreen(const Frame& frame, Screen& screen);
bool DecodeChanges(const Frame& frame, Screen& screen);
bool DecodeInfo(const Frame& frame, SessionInfo& info);
// END and ERROR: the text stays in the frame's payload.
bool DecodeEnd(const Frame& frame, uint8_t& exitCode, std::string_view& text);
bool DecodeError(const Frame& frame, std::string_view& text);
// An empty frame has no payload at all.
bool DecodeEmpty(const Frame& frame);

// UTF-8 without control characters other than line feed and tab: what a text
// frame may hold, so a viewer can print it as it stands.
bool IsPrintableText(std::span<const uint8_t> bytes);

// Frames out of a byte stream, however the stream is cut. A frame handed out
// stays valid until the next Feed.
class FrameReader {
 public:
  enum class Result { kNeedMore, kFrame, kMalformed };

  // Takes bytes from the front of `input` (advancing it) until a frame is
  // complete. kMalformed (an unknown type or a length over the limit) sticks:
  // the stream cannot be trusted after it.
  Result Feed(std::span<const uint8_t>& input, Frame& frame);
  // Bytes of a frame not yet complete.
  std::size_t pending() const { return have_; }
  // Once that frame's header is in: its type, and the bytes it still lacks.
  bool headerRead() const { return have_ >= kHeaderBytes; }
  uint8_t pendingType() const { return buffer_[0]; }
  std::size_t missing() const {
    return headerRead()
               ? kHeaderBytes + static_cast<std::size_t>(buffer_[1] | buffer_[2] << 8) - have_
               : 0;
  }
  bool failed() const { return failed_; }
  void Reset() {
    have_ = 0;
    failed_ = false;
  }

 private:
  uint8_t buffer_[kMaxFrame] = {};
  std::size_t have_ = 0;
  bool failed_ = false;
};

}  // namespace quorvane::host::console_protocol
