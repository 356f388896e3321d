#pragma once
// Block copies between the text video memory and a buffer of cells, below the
// text window and the cursor: the whole 80 x 25 screen, status rows included.
// With the console's snow-free flag set, each copy waits for a vertical
// retrace and blanks the CGA display while it runs.

#include <cstdint>

namespace quorvane {

class Door;

class ScreenBlocks {
 public:
  explicit ScreenBlocks(Door& door) : door_(door) {}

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

  Door& door_;
};

}  // namespace quorvane
