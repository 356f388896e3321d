#pragma once
// The sysop's screen and keyboard. The emulated PC hands over its text video
// memory; the terminal shows it (only glyphs, never control sequences) and
// turns the sysop's keys into BIOS keystrokes.

#include <cstdint>

namespace quorvane::host {

// A BIOS keystroke: ASCII code and scan code. Extended keys (function keys,
// cursor keys, Alt combinations) have ascii 0.
struct Keystroke {
  uint8_t ascii = 0;
  uint8_t scan = 0;
};

// Scan codes of the keys the door acts on.
namespace scan {
inline constexpr uint8_t kF1 = 0x3B;
inline constexpr uint8_t kF6 = 0x40;
inline constexpr uint8_t kF7 = 0x41;
inline constexpr uint8_t kF9 = 0x43;
inline constexpr uint8_t kF10 = 0x44;
inline constexpr uint8_t kHome = 0x47;
inline constexpr uint8_t kUp = 0x48;
inline constexpr uint8_t kLeft = 0x4B;
inline constexpr uint8_t kRight = 0x4D;
inline constexpr uint8_t kDown = 0x50;
inline constexpr uint8_t kAltD = 0x20;
}  // namespace scan

struct ScreenImage {
  const uint8_t* cells = nullptr;  // 80 x 25 cells: character byte, attribute byte
  int cursorColumn = 0;            // 0-based
  int cursorRow = 0;               // 0-based
  uint16_t cursorShape = 0x0607;   // start scan line << 8 | end; bit 13 set = hidden
  bool videoEnabled = true;        // false while the CGA mode register blanks the display
};

class SysopTerminal {
 public:
  virtual ~SysopTerminal() = default;
  // False when no terminal shows the local screen (a BBS running the door
  // headless).
  virtual bool Attached() const = 0;
  // Shows the screen; may skip the work when nothing changed since last time.
  virtual void Present(const ScreenImage& image) = 0;
  // Takes one key the sysop typed, if any. Never blocks.
  virtual bool PollKey(Keystroke& key) = 0;
  virtual void Beep() = 0;
  // A descriptor that becomes readable when a key may be waiting; -1 for none.
  virtual int WaitDescriptor() const = 0;
  // Hands the terminal back in its normal mode (for the sysop's shell) and
  // takes it again afterwards, forcing a full redraw.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // Throws away every key typed so far that the door has not taken (typed
  // at a terminal the door was not reading). A terminal that holds no keys
  // of its own has nothing to throw away.
  virtual void DiscardKeys() {}
  // A line for the sysop outside the emulated screen, UTF-8: on standard
  // error, unless that is the terminal showing the screen.
  virtual void ReportToSysop(const char* utf8Line) = 0;
};

}  // namespace quorvane::host
