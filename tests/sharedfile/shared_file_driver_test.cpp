/*
 * Checks how text files are opened, buffered and appended to under DOS sharing rules, using a
 * machine that works in its own directory. The driver assigns a name to a TextFile, and Reset,
 * Rewrite or Append then makes the DOS calls. The tests look at three things: the call log, the
 * bytes left on disk, and the machine's fileOpenMode, which has to return to 02h after an open,
 * failed or not. Another process holding the file stands in for a second node.
 */
#include "sharedfile/shared_file_driver.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/dos.h"
#include "runtime/field_reader.h"
#include "support/machine_in_dir.h"
#include "support/other_process.h"

namespace quorvane {
namespace {

using testing::MachineInDir;
using testing::OtherProcessHolding;

std::string Filler(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

class SharedFileDriverTest : public ::testing::Test {
 protected:
  // The open mode of the newest DOS open.
  uint8_t LastOpenMode() {
    // Searches backwards for the latest function 3Dh and returns its AL, the mode byte. FFh means
    // that no open was logged.
    pc::DosCallLog& log = m.dos().callLog();
    for (int i = log.size() - 1; i >= 0; --i)
      if (log[i].function == 0x3D) return log[i].al;
    return 0xFF;
  }

  MachineInDir m;
  SharedFileDriver driver{m.pc()};
  TextFile file{m.pc()};
};

TEST_F(SharedFileDriverTest, SelectShareModeByDosVersion) {
  // The low bits are the access and the high digit the sharing mode: 20h reads and denies writing,
  // 11h writes and denies all, 40h and 41h deny nothing. DOS 2 has no sharing modes, so only the
  // access bits remain.
  const uint8_t dos3[] = {0x20, 0x11, 0x02, 0x40, 0x41};
  const uint8_t dos2[] = {0x00, 0x01, 0x02, 0x00, 0x01};
  for (const uint8_t major : {2, 3, 5}) {
    m.sim.host().multitasker.dosMajor = major;
    for (uint8_t selector = 0; selector < 5; ++selector) {
      SCOPED_TRACE(::testing::Message() << "DOS " << int{major} << ", selector " << int{selector});
      // 77h is in neither table, so a selector that left the mode alone would show up here, and
      // selector 5 can be seen to leave it alone.
      m.dos().fileOpenMode = 0x77;
      driver.SelectShareMode(selector);
      EXPECT_EQ(m.dos().fileOpenMode, major >= 3 ? dos3[selector] : dos2[selector]);
    }
    m.dos().fileOpenMode = 0x77;
    driver.SelectShareMode(5);
    EXPECT_EQ(m.dos().fileOpenMode, 0x77);
  }
}

TEST_F(SharedFileDriverTest, ReadsDenyNoneAndLeavesTheOpenModeAt02) {
  m.dir.Write("DOOR.CFG", "GAP\r\n");
  driver.AssignShared(file, "door.cfg");
  EXPECT_EQ(file.handle, TextFile::kNoHandle);
  EXPECT_EQ(m.dos().callLog().size(), 0);  // assigning touches no file
  ASSERT_EQ(file.Reset(), 0);
  EXPECT_EQ(LastOpenMode(), 0x40);
  EXPECT_EQ(m.dos().fileOpenMode, 0x02);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(m.dos().fileOpenMode, 0x02);

  // The version changes after the name was assigned, and the same file is opened again: the mode
  // is worked out at each open, not in AssignShared.
  m.sim.host().multitasker.dosMajor = 2;
  ASSERT_EQ(file.Reset(), 0);
  EXPECT_EQ(LastOpenMode(), 0x00);
  file.Close();

  driver.AssignShared(file, "MISSING.CFG");
  EXPECT_EQ(file.Reset(), 2);
  EXPECT_EQ(driver.lastDosError, 2);
  EXPECT_EQ(file.handle, TextFile::kNoHandle);
  EXPECT_EQ(m.dos().fileOpenMode, 0x02);
}

TEST_F(SharedFileDriverTest, OneDosReadPer128Bytes) {
  m.dir.Write("DOOR.CFG", Filler(100) + "\r\n" + Filler(150) + "\r\n" + Filler(46));  // 300 bytes
  driver.AssignShared(file, "DOOR.CFG");
  ASSERT_EQ(file.Reset(), 0);
  FieldReader reader(file);
  EXPECT_EQ(reader.ReadTextField(), ShortString(Filler(100)));
  EXPECT_EQ(reader.ReadTextField(), ShortString(Filler(150)));
  EXPECT_EQ(reader.ReadTextField(), ShortString(Filler(46)));
  EXPECT_TRUE(reader.AtEnd());
  pc::DosCallLog& log = m.dos().callLog();
  // The file has 100 + 2 + 150 + 2 + 46 = 300 bytes: two full buffers, the remaining 44, and a
  // read of 0 that tells the end.
  const uint16_t returned[] = {128, 128, 44, 0};
  int reads = 0;
  for (int i = 0; i < log.size(); ++i) {
    if (log[i].function != 0x3F) continue;
    ASSERT_LT(reads, 4);
    EXPECT_EQ(log[i].count, 128);
    EXPECT_EQ(log[i].result.ax, returned[reads]);
    ++reads;
  }
  EXPECT_EQ(reads, 4);
}

TEST_F(SharedFileDriverTest, WritesOnlyWhenTheBufferIsFullOrAtTheClose) {
  driver.AssignShared(file, "OUT.TXT");
  ASSERT_EQ(file.Rewrite(), 0);
  m.dos().callLog().Clear();
  file.Write("a line\r\n");
  EXPECT_EQ(m.dos().callLog().Count(0x40), 0);
  // 8 + 250 = 258 bytes fill the 128-byte buffer twice. The two left over wait for Close, which
  // makes the third write.
  file.Write(ShortString(Filler(250)));
  EXPECT_EQ(m.dos().callLog().Count(0x40), 2);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(m.dos().callLog().Count(0x40), 3);
  EXPECT_EQ(m.dir.Read("OUT.TXT"), "a line\r\n" + Filler(250));
}

TEST_F(SharedFileDriverTest, RewriteCutsAndAppliesNoSharingMode) {
  m.dir.Write("OUT.TXT", Filler(300));
  OtherProcessHolding reader(m.dir / "OUT.TXT", 0x40);
  ASSERT_TRUE(reader.holding());
  driver.AssignShared(file, "OUT.TXT");
  m.dos().fileOpenMode = 0x02;
  ASSERT_EQ(file.Rewrite(), 0);
  // Rewrite goes through create (3Ch), which takes no sharing mode, and not through open (3Dh).
  EXPECT_EQ(m.dos().callLog().Count(0x3D), 0);
  EXPECT_EQ(m.dos().callLog().Count(0x3C), 1);
  file.Write("new");
  file.Close();
  EXPECT_EQ(m.dir.Read("OUT.TXT"), "new");
}

struct SharedAppendCase {
  const char* what;
  std::string before;  // "-" for no file at all
  std::string after;   // once "NEW" is appended
};

TEST_F(SharedFileDriverTest, AppendStartsAtTheFirstCtrlZOfTheLastBlock) {
  // Blocks are counted from the start of the file. In the 129-byte case the last block holds only
  // byte 128, so the Ctrl-Z at 127 is not seen and the text goes to the end. In the last case
  // writing starts at offset 2 and covers three bytes, and the rest of the tail stays.
  const SharedAppendCase cases[] = {
      {"no file: created", "-", "NEW"},
      {"empty file: from offset 0", "", "NEW"},
      {"no Ctrl-Z: at the end", "old", "oldNEW"},
      {"300 bytes, the last a Ctrl-Z", Filler(299) + "\x1A", Filler(299) + "NEW"},
      {"129 bytes, byte 127 a Ctrl-Z, byte 128 not",
       Filler(127) + "\x1A"
                     "b",
       Filler(127) + "\x1A"
                     "bNEW"},
      {"Ctrl-Z and a longer tail: nothing cut", "ab\x1Atail-tail", "abNEWil-tail"},
  };
  for (const SharedAppendCase& c : cases) {
    SCOPED_TRACE(c.what);
    MachineInDir fresh;
    SharedFileDriver freshDriver(fresh.pc());
    TextFile log(fresh.pc());
    if (c.before != "-") fresh.dir.Write("APPEND.TXT", c.before);
    freshDriver.AssignShared(log, "APPEND.TXT");
    ASSERT_EQ(log.Append(), 0);
    EXPECT_EQ(fresh.dos().fileOpenMode, 0x02);
    log.Write("NEW");
    EXPECT_EQ(log.Close(), 0);
    EXPECT_EQ(fresh.dir.Read("APPEND.TXT"), c.after);
  }
}

TEST_F(SharedFileDriverTest, ReadingMeetsTheOtherNodesSharingModes) {
  m.dir.Write("DOOR.CFG", "GAP\r\n");
  const std::string path = m.dir / "DOOR.CFG";
  struct Case {
    const char* what;
    uint8_t otherMode;
    uint16_t result;
  };
  // The file is opened for reading with deny none, so only the other side's sharing mode can
  // refuse it: denying writes does no harm, while denying reads or everything gives error 32, a
  // sharing violation.
  const Case cases[] = {
      {"writing, deny none", 0x42, 0},
      {"writing, deny write", 0x22, 0},
      {"reading, deny read", 0x30, 32},
      {"deny all", 0x12, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OtherProcessHolding other(path, c.otherMode);
    ASSERT_TRUE(other.holding());
    driver.AssignShared(file, "DOOR.CFG");
    EXPECT_EQ(file.Reset(), c.result);
    EXPECT_EQ(driver.lastDosError, c.result);
    EXPECT_EQ(file.isOpen(), c.result == 0);
    EXPECT_EQ(m.dos().fileOpenMode, 0x02);
    if (file.isOpen()) file.Close();
  }
}

TEST_F(SharedFileDriverTest, NamesLongerThan64CharactersAreKeptWhole) {
  const std::string name =
      "a-directory-with-a-rather-long-name/and-another-level-below-it/door.cfg";
  ASSERT_GT(name.size(), 64u);
  m.dir.Write(name, "PCB\r\n");
  // A name cut at 64 characters would miss the file, so a successful Reset already shows that it
  // was kept whole.
  driver.AssignShared(file, ShortString(name));
  ASSERT_EQ(file.Reset(), 0);
  FieldReader reader(file);
  EXPECT_EQ(reader.ReadTextField(), ShortString("PCB"));
  file.Close();
}

}  // namespace
}  // namespace quorvane
