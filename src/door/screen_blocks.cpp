/*
 * Copies a rectangle of text cells between video memory and a caller's buffer, with one row loop
 * for both directions. Each public call leaves one pointer null, and the loop follows the other.
 * The snow routines bracket the loop and test the same console flag, so the flag has to stay
 * unchanged during a copy.
 */
#include "door/screen_blocks.h"

#include <cstring>

#include "console/local_console.h"
#include "door/door_session.h"
#include "pc/cga.h"
#include "pc/pc.h"

namespace quorvane {
namespace {

constexpr int kRowBytes = LocalConsole::kColumns * 2;
// 80 x 25 text, colour burst off, blink on, video signal off.
constexpr uint8_t kModeVideoOff = 0x25;

bool InsideScreen(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
  return x1 >= 1 && x1 <= x2 && x2 <= LocalConsole::kColumns && y1 >= 1 && y1 <= y2 &&
         y2 <= LocalConsole::kRows;
}

}  // namespace

void ScreenBlocks::SaveScreenBlock(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                   uint8_t* buffer) {
  Copy(x1, y1, x2, y2, buffer, nullptr);
}

void ScreenBlocks::RestoreScreenBlock(int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                      const uint8_t* buffer) {
  Copy(x1, y1, x2, y2, nullptr, buffer);
}

// A rectangle that is not on the screen copies nothing: the screen memory
// and whatever follows it in the segment stay untouched.
void ScreenBlocks::Copy(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* saveTo,
                        const uint8_t* restoreFrom) {
  if (!InsideScreen(x1, y1, x2, y2)) return;
  pc::Memory& memory = pc_.memory();
  const uint16_t segment = session_.videoSegment;
  // A row takes 160 bytes and a cell two: corner (33, 11) gives 10 * 160 + 32 * 2 = 1664.
  uint16_t offset = static_cast<uint16_t>((y1 - 1) * kRowBytes + (x1 - 1) * 2);
  const int rowBytes = (x2 - x1 + 1) * 2;
  BeginSnowAvoidance();
  for (int row = y1; row <= y2; ++row) {
    uint8_t* screen = memory.At(segment, offset);
    if (saveTo) {
      std::memcpy(saveTo, screen, static_cast<std::size_t>(rowBytes));
      saveTo += rowBytes;
    } else {
      std::memcpy(screen, restoreFrom, static_cast<std::size_t>(rowBytes));
      restoreFrom += rowBytes;
    }
    offset = static_cast<uint16_t>(offset + kRowBytes);
  }
  EndSnowAvoidance();
  // Only a restore changes the screen; after a save restoreFrom is still null.
  if (restoreFrom) pc_.NoteActivity();
}

void ScreenBlocks::BeginSnowAvoidance() {
  if (!console_.snowFreeAccess()) return;
  while ((pc_.In(pc::Cga::kStatusPort) & pc::Cga::kVerticalRetrace) == 0) {
  }
  pc_.Out(pc::Cga::kModePort, kModeVideoOff);
}

void ScreenBlocks::EndSnowAvoidance() {
  if (!console_.snowFreeAccess()) return;
  // The CGA mode register cannot be read back, so the value to return to comes from the BIOS's own
  // copy of it.
  pc_.Out(pc::Cga::kModePort, pc_.memory().Read8(pc::bios::kDataSegment, pc::bios::kModeControl));
}

}  // namespace quorvane
