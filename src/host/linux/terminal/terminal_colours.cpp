/*
 * Maps PC text attributes to curses colour pairs. ColoursOfPair() and StyleOf() share one
 * numbering, 1 + foreground + number of foregrounds * background, so a change to one must be made
 * in the other as well.
 */
#include "host/linux/terminal/terminal_colours.h"

namespace quorvane::host {
namespace {

constexpr int kCursesOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kLightGrey = 7;
constexpr int kBlack = 0;

}  // namespace

ColourMode ChooseColourMode(bool hasColours, int colours, int colourPairs) {
  if (!hasColours) return ColourMode::kMonochrome;
  // The test is > because pair 0 is in the count: 128 pairs to set need 129 here, and 63 need 64
  // below.
  if (colours >= 16 && colourPairs > PairCount(ColourMode::kSixteenColours))
    return ColourMode::kSixteenColours;
  if (colours >= 8 && colourPairs > PairCount(ColourMode::kEightColours))
    return ColourMode::kEightColours;
  return ColourMode::kMonochrome;
}

int CursesColour(int pcColour) {
  // Bit 3 marks the bright half and is kept as it is: PC colour 9 gives 4 + 8 = 12.
  return kCursesOfPc[pcColour & 7] + (pcColour & 8);
}

int PairCount(ColourMode mode) {
  switch (mode) {
    case ColourMode::kSixteenColours:
      return 16 * 8;
    case ColourMode::kEightColours:
      return 8 * 8 - 1;
    case ColourMode::kMonochrome:
      break;
  }
  return 0;
}

PairColours ColoursOfPair(ColourMode mode, int pair) {
  const int foregrounds = mode == ColourMode::kSixteenColours ? 16 : 8;
  const int index = pair - 1;
  return {CursesColour(index % foregrounds), CursesColour(index / foregrounds)};
}

CellStyle StyleOf(uint8_t attribute, ColourMode mode) {
  int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  CellStyle style;
  style.blink = (attribute & 0x80) != 0;
  switch (mode) {
    case ColourMode::kSixteenColours:
      // Attribute 0x1E has foreground 14 and background 1, so pair 31; ColoursOfPair() takes index
      // 30 back to 14 and 1.
      style.pair = 1 + foreground + 16 * background;
      break;
    case ColourMode::kEightColours:
      style.bold = (foreground & 8) != 0;
      foreground &= 7;
      if (foreground == kLightGrey && background == kLightGrey) {
        style.blank = !style.bold;
        // Left at 7 on 7, the pair would be 1 + 7 + 56 = 64, one past PairCount().
        foreground = kBlack;
      }
      style.pair = 1 + foreground + 8 * background;
      break;
    case ColourMode::kMonochrome:
      style.bold = (foreground & 8) != 0;
      style.reverse = background != 0;
      break;
  }
  return style;
}

}  // namespace quorvane::host
