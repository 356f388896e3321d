// The local ANSI interpreter on any byte stream. The first bytes give the text
// window (left, top, width, height), the starting attribute and the length of
// the pieces the stream is rendered in (1-255); the rest is the stream.
// After every piece the window is as it was set, the cursor is inside it and
// the BIOS cursor on it, the attribute changed only where an SGR could end
// (an 'm' in the piece), and no cell outside the window was touched. Nothing
// takes heap memory.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "console/local_console.h"
#include "door/local_ansi.h"
#include "fuzz/heap_watch.h"
#include "fuzz/reader_harness.h"
#include "host/sim/simulated_host.h"
#include "pc/machine.h"
#include "pc/registers.h"

namespace {

using quorvane::LocalConsole;
using quorvane::fuzzing::HeapWatch;

constexpr std::size_t kHeaderSize = 6;
constexpr int kCells = LocalConsole::kColumns * LocalConsole::kRows;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "local ANSI: %s\n", what);
  std::abort();
}

// Every cell gets a character and attribute of its own, so a stray write shows.
uint8_t PatternOf(int offset) {
  return static_cast<uint8_t>(offset * 7 + 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderSize) return 0;
  static quorvane::host::SimulatedHost sim;
  static quorvane::pc::Machine machine(sim.host());
  quorvane::pc::Pc& pc = machine.pc();

  const int left = 1 + data[0] % LocalConsole::kColumns;
  const int top = 1 + data[1] % LocalConsole::kRows;
  const int right = left + data[2] % (LocalConsole::kColumns - left + 1);
  const int bottom = top + data[3] % (LocalConsole::kRows - top + 1);
  const std::size_t piece = data[5] == 0 ? 1 : data[5];

  const uint16_t segment = quorvane::pc::bios::kColourSegment;
  for (int offset = 0; offset < kCells * 2; ++offset)
    pc.memory().Write8(segment, static_cast<uint16_t>(offset), PatternOf(offset));

  LocalConsole console(pc);
  console.SetWindow(left, top, right, bottom);
  console.SetTextAttribute(data[4]);
  std::optional<quorvane::LocalAnsi> ansi;
  ansi.emplace(console);

  for (std::size_t at = kHeaderSize; at < size; at += piece) {
    const std::size_t count = size - at < piece ? size - at : piece;
    quorvane::ShortString text;
    bool mayEndSgr = false;
    for (std::size_t i = 0; i < count; ++i) {
      text.push_back(data[at + i]);
      mayEndSgr = mayEndSgr || data[at + i] == 'm';
    }
    const uint8_t attributeBefore = console.TextAttribute();
    {
      const HeapWatch noHeap;
      if (count == 1) {
        console.BeginBatch();
        ansi->RenderLocalChar(text[0]);
        console.EndBatch();
      } else {
        ansi->RenderLocal(text);
      }
    }
    Require(console.WindowLeft() == left && console.WindowTop() == top &&
                console.WindowRight() == right && console.WindowBottom() == bottom,
            "the window moved");
    Require(console.WhereX() >= 1 && console.WhereX() <= right - left + 1, "column outside");
    Require(console.WhereY() >= 1 && console.WhereY() <= bottom - top + 1, "row outside");
    quorvane::pc::Registers r;
    r.ax = 0x0300;
    pc.Int(0x10, r);
    Require(r.dl() == left - 2 + console.WhereX() && r.dh() == top - 2 + console.WhereY(),
            "the BIOS cursor is not the console's");
    Require(console.TextAttribute() == attributeBefore || mayEndSgr,
            "the attribute changed without an SGR");
    Require(ansi->state() >= 0 && ansi->state() <= 3, "no such interpreter state");
  }

  for (int cell = 0; cell < kCells; ++cell) {
    const int column = cell % LocalConsole::kColumns + 1;
    const int row = cell / LocalConsole::kColumns + 1;
    if (column >= left && column <= right && row >= top && row <= bottom) continue;
    for (int byte = 0; byte < 2; ++byte) {
      const int offset = cell * 2 + byte;
      Require(pc.memory().Read8(segment, static_cast<uint16_t>(offset)) == PatternOf(offset),
              "a cell outside the window was written");
    }
  }
  return 0;
}
