// The ordinary text-file layer's appending: where new text starts, what is
// cut, the exclusive append of the callers log, and a full disk.

#include "runtime/text_file.h"

#include <gtest/gtest.h>

#include <string>

#include "support/machine_in_dir.h"
#include "support/other_process.h"
#include "support/small_disk.h"

namespace quorvane {
namespace {

using testing::MachineInDir;

// The letters run a to z and start over, so the text holds no Ctrl-Z of its own and a mark sits
// just where a case puts one. Filler(28) ends in "zab".
std::string Filler(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

// One file before and after the append. Both strings are whole file contents, so a cut at the
// wrong byte shows as well as a misplaced line.
struct AppendCase {
  const char* what;
  std::string before;
  std::string after;  // once "NEW\r\n" is appended
};

// The search window is the last 128 bytes. In the 129-byte case it starts at offset 1, so the mark
// at offset 127 is found. In the last case the file has 202 bytes and the window starts at offset
// 74, so the mark at offset 1 is ordinary text. The split literal keeps the "b" from being read as
// a further hex digit of the escape.
const AppendCase kAppendCases[] = {
    {"empty file", "", "NEW\r\n"},
    {"no Ctrl-Z", "old\r\n", "old\r\nNEW\r\n"},
    {"Ctrl-Z and junk behind it", "old\r\n\x1Ajunk junk junk", "old\r\nNEW\r\n"},
    {"two Ctrl-Z: the first counts", "old\x1Ax\x1Ay", "oldNEW\r\n"},
    {"300 bytes, the last a Ctrl-Z", Filler(299) + "\x1A", Filler(299) + "NEW\r\n"},
    {"129 bytes, byte 127 a Ctrl-Z: within the last 128",
     Filler(127) + "\x1A"
                   "b",
     Filler(127) + "NEW\r\n"},
    {"Ctrl-Z before the last 128 bytes stays", "x\x1A" + Filler(200),
     "x\x1A" + Filler(200) + "NEW\r\n"},
};

TEST(TextFileTest, AppendStartsAtTheFirstCtrlZOfTheLast128Bytes) {
  for (const bool exclusive : {false, true}) {
    for (const AppendCase& c : kAppendCases) {
      SCOPED_TRACE(std::string(c.what) + (exclusive ? ", exclusive" : ""));
      MachineInDir m;
      m.dir.Write("CALLERS.LOG", c.before);
      TextFile log(m.pc());
      log.Assign("callers.log");
      ASSERT_EQ(exclusive ? log.AppendExclusive() : log.Append(), 0);
      log.Write("NEW\r\n");
      EXPECT_EQ(log.Close(), 0);
      EXPECT_EQ(m.dir.Read("CALLERS.LOG"), c.after);
    }
  }
}

// Appending does not create the file. The 2 is DOS's "file not found" code, and the text file
// stays closed after it.
TEST(TextFileTest, AppendToAMissingFileFails) {
  MachineInDir m;
  TextFile log(m.pc());
  log.Assign("CALLERS.LOG");
  EXPECT_EQ(log.AppendExclusive(), 2);
  EXPECT_FALSE(log.isOpen());
  EXPECT_FALSE(m.dir.Exists("CALLERS.LOG"));
}

TEST(TextFileTest, ExclusiveAppendWithoutTextLeavesTheFileAsItWas) {
  // Closed, or dropped with the program's end; positioned first or not.
  for (const bool positioned : {false, true}) {
    for (const bool closed : {false, true}) {
      SCOPED_TRACE(std::string(positioned ? "positioned, " : "") + (closed ? "closed" : "dropped"));
      MachineInDir m;
      m.dir.Write("CALLERS.LOG", "old\x1Ajunk");
      {
        // The inner scope ends the log's life before the file is read back, so the dropped runs go
        // through the destructor without a Close.
        TextFile log(m.pc());
        log.Assign("CALLERS.LOG");
        ASSERT_EQ(log.AppendExclusive(), 0);
        // Finding the place for new text must not cut the file yet: with no text to follow, the
        // Ctrl-Z and the junk have to survive.
        if (positioned) {
          EXPECT_EQ(log.PositionAppend(), 0);
        }
        if (closed) {
          EXPECT_EQ(log.Close(), 0);
        }
      }
      EXPECT_EQ(m.dir.Read("CALLERS.LOG"), "old\x1Ajunk");
    }
  }
}

TEST(TextFileTest, AnAppendPositionedAheadHoldsTheLockFromThenOn) {
  MachineInDir m;
  m.dir.Write("CALLERS.LOG", "old\r\n\x1A");
  const std::string path = m.dir / "CALLERS.LOG";
  TextFile log(m.pc());
  log.Assign("CALLERS.LOG");
  ASSERT_EQ(log.AppendExclusive(), 0);
  ASSERT_EQ(log.PositionAppend(), 0);
  // The other process fails to get the lock, although nothing has been written so far.
  EXPECT_FALSE(testing::OtherProcessHolding::Locked(path).holding());
  m.dos().callLog().Clear();
  log.Write("    Selected Language #: 12\r\n");
  EXPECT_EQ(log.Close(), 0);
  EXPECT_EQ(m.dos().callLog().Count(0x40), 1);
  EXPECT_EQ(m.dir.Read("CALLERS.LOG"), "old\r\n    Selected Language #: 12\r\n");
}

// The line has 29 characters and stays in the buffer until the close. The second file shows that
// removing a Ctrl-Z costs no further call of function 0x40.
TEST(TextFileTest, ALogLineIsOneDosWrite) {
  for (const char* before : {"old\r\n", "old\r\n\x1A"}) {
    SCOPED_TRACE(before);
    MachineInDir m;
    m.dir.Write("CALLERS.LOG", before);
    TextFile log(m.pc());
    log.Assign("CALLERS.LOG");
    ASSERT_EQ(log.AppendExclusive(), 0);
    m.dos().callLog().Clear();
    log.Write("    Selected Language #: 12\r\n");
    EXPECT_EQ(m.dos().callLog().Count(0x40), 0);  // nothing goes out before the close
    EXPECT_EQ(log.Close(), 0);
    EXPECT_EQ(m.dos().callLog().Count(0x40), 1);
  }
}

TEST(TextFileTest, ExclusiveAppendHoldsTheLockFromTheFirstTransferToTheClose) {
  MachineInDir m;
  m.dir.Write("CALLERS.LOG", "old\r\n");
  const std::string path = m.dir / "CALLERS.LOG";
  TextFile log(m.pc());
  log.Assign("CALLERS.LOG");
  ASSERT_EQ(log.AppendExclusive(), 0);
  EXPECT_TRUE(testing::OtherProcessHolding::Locked(path).holding());  // not yet positioned
  log.Write(ShortString(Filler(130)));                                // the first 128 bytes go out
  EXPECT_FALSE(testing::OtherProcessHolding::Locked(path).holding());
  EXPECT_EQ(log.Close(), 0);
  EXPECT_TRUE(testing::OtherProcessHolding::Locked(path).holding());
  // The two characters left over from the 130 went out at the close, before the lock was given up.
  EXPECT_EQ(m.dir.Read("CALLERS.LOG"), "old\r\n" + Filler(130));
}

TEST(TextFileTest, ShortWriteTakesTheAppendedTextBackOut) {
  MachineInDir m;
  testing::SmallDisk disk(m.dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  // 4000 bytes: the page has room for 96 more, the rest of a line of 200 does not fit.
  const std::string before = Filler(3999) + "\x1A";
  m.dir.Write("disk/CALLERS.LOG", before);
  // Filled after the log is written, so that the log's own page is the room left to it.
  disk.Fill();
  TextFile log(m.pc());
  log.Assign("disk/CALLERS.LOG");
  ASSERT_EQ(log.Append(), 0);
  log.Write(ShortString(Filler(200)));
  EXPECT_EQ(log.Close(), 101);
  EXPECT_EQ(log.ioError(), 101);
  // The new text is gone, but the Ctrl-Z it replaced does not come back: 3999 bytes remain of the
  // 4000.
  EXPECT_EQ(m.dir.Read("disk/CALLERS.LOG"), Filler(3999));
}

}  // namespace
}  // namespace quorvane
