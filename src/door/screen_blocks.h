#pragma once
// Block copies between the text video memory and a buffer of cells, below the
// text window and the cursor: the whole 80 x 25 screen, status rows included.
// With the console's snow-free flag set, each copy waits for a vertical
// retrace and blanks the CGA display while it runs.

#include <cstdint>

namespace quorvane {

namespace pc {
class Pc;
}
class LocalConsole;
struct DoorSession;

class ScreenBlocks {
 public:
  ScreenBlocks(pc::Pc& pc, const LocalConsole& console, const DoorSession& session)
      : pc_(pc), console_(console), session_(session) {}

  // Corners are absolute screen positions, 1-based and inclusive. The buffer
  // holds the rectangle's cells (character, attribute) row after row.
  void SaveScreenBlock(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* buffer);
  void RestoreScreenBlock(int16_t x1, int16_t y1, int16_t x2, int16_t y2, const uint8_t* buffer);

 private:
  // Exactly one of the two buffers is given: the direction of the copy.
  void Copy(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t* saveTo,
            const uint8_t* restoreFrom);
  void BeginSnowAvoidance();
  void EndSnowAvoidance();

  pc::Pc& pc_;
  const LocalConsole& console_;
  const DoorSession& session_;
};

}  // namespace quorvane
