/*
 * Saves and restores rectangles of the text screen and compares the buffers with video memory. The
 * fixture fills the screen so that a cell copied from the wrong place shows up. Coordinates count
 * from 1 and include both corners, and a buffer holds two bytes a cell, row after row without
 * gaps. Further tests cover the monochrome segment, rectangles that must be refused, and the port
 * accesses of a snow-free copy, which are recorded in order and compared with the expected
 * waiting, blanking and return of the mode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/cga.h"
#include "support/sysop_session_fixture.h"

namespace quorvane {
namespace {

using testing::SysopSessionFixture;

class ScreenBlocksTest : public ::testing::Test {
 protected:
  ScreenBlocksTest() {
    // Every cell distinct: character and attribute from its position.
    for (int cell = 0; cell < 2000; ++cell) {
      // The character repeats every 256 cells, but that is more than three rows on, where the
      // attribute differs. Cell 300 gets character 300 - 256 = 2Ch and attribute 300 / 80 + 1 = 4.
      fixture.Video()[cell * 2] = static_cast<uint8_t>(cell);
      fixture.Video()[cell * 2 + 1] = static_cast<uint8_t>(cell / 80 + 1);
    }
  }
  ScreenBlocks& blocks() { return fixture.door->screenBlocks; }
  std::vector<pc::PortAccess> Trace(const std::function<void()>& body) {
    std::vector<pc::PortAccess> trace;
    fixture.machine->pc().bus().SetTrace(&trace);
    body();
    // Tracing is turned off before the return, since the bus holds a pointer to this local vector.
    fixture.machine->pc().bus().SetTrace(nullptr);
    return trace;
  }

  SysopSessionFixture fixture;
};

TEST_F(ScreenBlocksTest, WholeScreenIsTheVideoImageStatusRowsIncluded) {
  uint8_t buffer[4000] = {};
  blocks().SaveScreenBlock(1, 1, 80, 25, buffer);
  EXPECT_EQ(std::memcmp(buffer, fixture.Video(), 4000), 0);
}

TEST_F(ScreenBlocksTest, RectanglesCopyTheirCellsRowAfterRow) {
  struct Case {
    int16_t x1, y1, x2, y2;
  };
  for (const Case c :
       {Case{1, 5, 79, 5}, Case{7, 7, 7, 7}, Case{70, 20, 80, 25}, Case{1, 7, 80, 10}}) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
    const int width = c.x2 - c.x1 + 1;
    // For 70,20 to 80,25 that is 2 x 11 x 6 = 132 bytes, both corners included.
    const int bytes = 2 * width * (c.y2 - c.y1 + 1);
    // Four bytes of EEh follow the expected data, so a copy that runs too far changes them.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(bytes) + 4, 0xEE);
    blocks().SaveScreenBlock(c.x1, c.y1, c.x2, c.y2, buffer.data());
    for (int y = c.y1; y <= c.y2; ++y) {
      for (int x = c.x1; x <= c.x2; ++x) {
        // The buffer is packed by the rectangle's width, not by the 160 bytes of a screen row.
        const std::size_t at = static_cast<std::size_t>(((y - c.y1) * width + (x - c.x1)) * 2);
        ASSERT_EQ(buffer[at], fixture.CharacterAt(x, y));
        ASSERT_EQ(buffer[at + 1], fixture.AttributeAt(x, y));
      }
    }
    // Nothing written past the rectangle's bytes.
    EXPECT_EQ(std::count(buffer.end() - 4, buffer.end(), 0xEE), 4);
  }
}

TEST_F(ScreenBlocksTest, RestoreOfWhatWasSavedLeavesTheScreenAsItWas) {
  uint8_t before[4000];
  std::memcpy(before, fixture.Video(), 4000);
  // Four full rows: 80 x 4 x 2 = 640 bytes.
  uint8_t rows[640];
  blocks().SaveScreenBlock(1, 18, 80, 21, rows);
  blocks().RestoreScreenBlock(1, 18, 80, 21, rows);
  EXPECT_EQ(std::memcmp(before, fixture.Video(), 4000), 0);

  // Restoring into another place writes exactly that rectangle.
  uint8_t cell[2] = {'Z', 0x4E};
  blocks().RestoreScreenBlock(3, 24, 3, 24, cell);
  EXPECT_EQ(fixture.CharacterAt(3, 24), 'Z');
  EXPECT_EQ(fixture.AttributeAt(3, 24), 0x4E);
  // Columns 2 and 4 lie on either side of the written cell. The index counts from 0, so column 2
  // of row 24 is cell 23 x 80 + 1.
  EXPECT_EQ(fixture.CharacterAt(2, 24), before[((23 * 80) + 1) * 2]);
  EXPECT_EQ(fixture.CharacterAt(4, 24), before[((23 * 80) + 3) * 2]);
}

TEST_F(ScreenBlocksTest, MonochromeCopiesUseSegmentB000) {
  // The copies take their segment from the session, so changing this field alone moves them to
  // monochrome memory.
  fixture.door->session.videoSegment = pc::bios::kMonoSegment;
  pc::Memory& memory = fixture.machine->pc().memory();
  // Stored low byte first: the character 41h at offset 0 and the attribute 70h at offset 1.
  memory.Write16(pc::bios::kMonoSegment, 0, 0x7041);
  uint8_t cell[2] = {};
  blocks().SaveScreenBlock(1, 1, 1, 1, cell);
  EXPECT_EQ(cell[0], 0x41);
  EXPECT_EQ(cell[1], 0x70);
  const uint8_t star[2] = {'*', 0x0F};
  blocks().RestoreScreenBlock(80, 25, 80, 25, star);
  // The last cell is number 24 x 80 + 79 = 1999, at offset 3998. The colour segment is checked as
  // well, to show that the write went to one place only.
  EXPECT_EQ(memory.Read16(pc::bios::kMonoSegment, 3998), 0x0F2A);
  EXPECT_NE(memory.Read16(pc::bios::kColourSegment, 3998), 0x0F2A);
}

TEST_F(ScreenBlocksTest, RectanglesOffTheScreenCopyNothing) {
  uint8_t before[4000];
  std::memcpy(before, fixture.Video(), 4000);
  uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t untouched[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    int16_t x1, y1, x2, y2;
  };
  // In turn: column 0, column 81, a right edge left of the left one, row 26, and a bottom above
  // the top. The second starts on a valid cell, so a rectangle that is only partly off the screen
  // is refused whole and not clipped.
  for (const Case c : {Case{0, 1, 1, 1}, Case{80, 25, 81, 25}, Case{5, 5, 4, 5}, Case{1, 26, 1, 26},
                       Case{1, 3, 1, 2}}) {
    blocks().SaveScreenBlock(c.x1, c.y1, c.x2, c.y2, buffer);
    EXPECT_EQ(std::memcmp(buffer, untouched, 8), 0);
    blocks().RestoreScreenBlock(c.x1, c.y1, c.x2, c.y2, buffer);
  }
  EXPECT_EQ(std::memcmp(before, fixture.Video(), 4000), 0);
}

TEST_F(ScreenBlocksTest, WithoutTheSnowFreeFlagNoPortIsTouched) {
  // Without the flag the copy goes straight to memory: neither the status nor the mode register
  // may appear in the trace.
  fixture.door->console.SetSnowFreeAccess(false);
  uint8_t buffer[4000];
  const auto trace = Trace([&] {
    blocks().SaveScreenBlock(1, 1, 80, 25, buffer);
    blocks().RestoreScreenBlock(1, 1, 80, 25, buffer);
  });
  EXPECT_TRUE(trace.empty());
}

TEST_F(ScreenBlocksTest, SnowFreeCopyWaitsForRetraceBlanksAndPutsTheBiosModeBack) {
  fixture.door->console.SetSnowFreeAccess(true);
  // The BIOS's copy of the mode register, not the register's current value,
  // is what comes back afterwards.
  fixture.machine->pc().memory().Write8(pc::bios::kDataSegment, pc::bios::kModeControl, 0x2D);
  uint8_t buffer[4000];
  // The expected trace is one status read with the retrace bit (08h of F9h) set, then 25h, which
  // is 2Dh without the video enable bit 08h, and after the copy 2Dh again.
  const auto trace = Trace([&] { blocks().SaveScreenBlock(1, 1, 80, 25, buffer); });
  // The status register's retrace bit alternates: the first read sees it.
  const std::vector<pc::PortAccess> expected = {
      {false, pc::Cga::kStatusPort, 0xF9},
      {true, pc::Cga::kModePort, 0x25},
      {true, pc::Cga::kModePort, 0x2D},
  };
  EXPECT_EQ(trace, expected);
  EXPECT_TRUE(fixture.machine->cga().videoEnabled());

  // The next call comes outside a retrace and waits one read for it; the
  // whole copy is one wait and one blanking, however many rows.
  const auto second = Trace([&] { blocks().RestoreScreenBlock(1, 1, 80, 25, buffer); });
  // Two status reads, the first without the retrace bit and the second with it, then the blanking
  // and the return of the mode. A wrong count stops the test before the entries are indexed.
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(second[0].value & pc::Cga::kVerticalRetrace, 0);
  EXPECT_NE(second[1].value & pc::Cga::kVerticalRetrace, 0);
  EXPECT_EQ(second[2], (pc::PortAccess{true, pc::Cga::kModePort, 0x25}));
  EXPECT_EQ(second[3], (pc::PortAccess{true, pc::Cga::kModePort, 0x2D}));
}

}  // namespace
}  // namespace quorvane
