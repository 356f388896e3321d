#pragma once
// PC text attributes as curses colours. The 16 PC colours go to the terminal's
// 16 colours where it has them; with 8, the bright half is drawn bold; without
// colour, a lit background is drawn reversed. Blink is blink in every mode.
//
// Eight-colour terminals commonly offer 64 colour pairs, pair 0 (the
// terminal's own colours) among them, so 63 can be set: light grey on light
// grey is the one left out. Its cells are drawn as black on light grey, plain
// ones as a blank, which looks the same.

#include <cstdint>

namespace quorvane::host {

enum class ColourMode { kMonochrome, kEightColours, kSixteenColours };

// `colourPairs` counts pair 0, as ncurses' COLOR_PAIRS does.
ColourMode ChooseColourMode(bool hasColours, int colours, int colourPairs);

// The curses colour number of PC colour 0..15 (PC order is blue-green-red,
// curses order red-green-blue).
int CursesColour(int pcColour);

// The pairs a mode sets are 1..PairCount(mode); pair 0 is never used, so the
// screen looks the same whatever the terminal's own colours are.
int PairCount(ColourMode mode);

struct PairColours {
  int foreground = 0;  // curses colour numbers
  int background = 0;
};
PairColours ColoursOfPair(ColourMode mode, int pair);

struct CellStyle {
  int pair = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool blank = false;  // draw a blank instead of the character
};
CellStyle StyleOf(uint8_t attribute, ColourMode mode);

}  // namespace quorvane::host
