// DOS sharing modes between two nodes (processes) and between two handles of
// one program, as the door and the BBS on other nodes meet on shared files.

#include <gtest/gtest.h>

#include <string>

#include "pc/dos.h"
#include "pc/dos_files.h"
#include "support/other_process.h"
#include "support/temp_dir.h"

namespace quorvane::pc {
namespace {

using testing::OtherProcessHolding;
using testing::TempDir;

constexpr int kCreate = -1;  // the second open is a DOS create

struct SharingCase {
  const char* what;
  uint8_t first;  // the mode of the open already holding the file
  int second;     // the mode asked for next, or kCreate
  bool granted;
};

// Access in the low nibble (0 read, 1 write, 2 both), sharing in the high one
// (0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny none).
const SharingCase kSharingCases[] = {
    {"deny-none reader, then a deny-none writer", 0x40, 0x42, true},
    {"deny-none reader, then a compatibility writer", 0x40, 0x01, true},
    {"deny-none writer, then a deny-none reader", 0x42, 0x40, true},
    {"deny-write writer, then a deny-none reader", 0x22, 0x40, true},
    {"deny-write write-only, then a deny-none reader", 0x21, 0x40, true},
    {"deny-read reader, then a deny-none reader", 0x30, 0x40, false},
    {"deny-all writer, then a deny-none reader", 0x12, 0x40, false},
    {"deny-write reader, then a deny-none writer", 0x20, 0x41, false},
    {"deny-write reader, then a deny-write reader", 0x20, 0x20, true},
    {"deny-none reader, then a deny-write reader", 0x40, 0x20, true},
    {"deny-none writer, then a deny-write reader", 0x42, 0x20, false},
    {"deny-none reader, then a deny-read reader", 0x40, 0x30, false},
    {"compatibility, then compatibility", 0x02, 0x02, true},
    {"compatibility writer, then a deny-write reader", 0x02, 0x20, false},
    {"deny-all, then a create", 0x12, kCreate, false},
    {"deny-none reader, then a create", 0x40, kCreate, true},
};

DosFileResult Second(DosFiles& files, const std::string& path, int mode) {
  return mode == kCreate ? files.Create(path.c_str(), 0)
                         : files.Open(path.c_str(), static_cast<uint8_t>(mode));
}

TEST(DosSharingTest, BetweenTwoProcesses) {
  TempDir dir;
  const std::string path = dir / "SHARED.DAT";
  for (const SharingCase& c : kSharingCases) {
    SCOPED_TRACE(c.what);
    dir.Write("SHARED.DAT", "content");
    OtherProcessHolding other(path, c.first);
    ASSERT_TRUE(other.holding());
    host::Host host;
    DosFiles files(host);
    const DosFileResult r = Second(files, path, c.second);
    EXPECT_EQ(!r.carry, c.granted);
    if (!c.granted) {
      EXPECT_EQ(r.ax, dos_error::kSharingViolation);
      EXPECT_EQ(dir.Read("SHARED.DAT"), "content");  // a refused create cuts nothing
    }
    files.CloseAll();
  }
}

TEST(DosSharingTest, BetweenTwoHandlesOfOneProgram) {
  TempDir dir;
  const std::string path = dir / "SHARED.DAT";
  for (const SharingCase& c : kSharingCases) {
    SCOPED_TRACE(c.what);
    dir.Write("SHARED.DAT", "content");
    host::Host host;
    DosFiles files(host);
    ASSERT_FALSE(files.Open(path.c_str(), c.first).carry);
    const DosFileResult r = Second(files, path, c.second);
    EXPECT_EQ(!r.carry, c.granted);
    if (!c.granted) {
      EXPECT_EQ(r.ax, dos_error::kSharingViolation);
    }
  }
}

TEST(DosSharingTest, ClosingGivesTheFileBack) {
  TempDir dir;
  dir.Write("SHARED.DAT", "content");
  const std::string path = dir / "SHARED.DAT";
  host::Host host;
  DosFiles files(host);
  const DosFileResult exclusive = files.Open(path.c_str(), 0x12);
  ASSERT_FALSE(exclusive.carry);
  EXPECT_TRUE(files.Open(path.c_str(), 0x40).carry);
  files.Close(exclusive.ax);
  EXPECT_FALSE(files.Open(path.c_str(), 0x40).carry);
  OtherProcessHolding other(path, 0x12);
  EXPECT_FALSE(other.holding());  // our deny-none reader is still open: it reads
}

TEST(DosSharingTest, RegionLockKeepsOutOtherLocksUntilClosed) {
  TempDir dir;
  dir.Write("CALLERS.LOG", "log\r\n");
  const std::string path = dir / "CALLERS.LOG";
  host::Host host;
  DosFiles files(host);
  const DosFileResult first = files.Open(path.c_str(), 0x02);
  const DosFileResult second = files.Open(path.c_str(), 0x02);
  ASSERT_FALSE(files.LockRegion(first.ax, 0, 0xFFFFFFFF).carry);
  // Another handle of this program is refused at once, as another process is.
  const DosFileResult refused = files.LockRegion(second.ax, 0, 0xFFFFFFFF);
  EXPECT_TRUE(refused.carry);
  EXPECT_EQ(refused.ax, dos_error::kLockViolation);
  EXPECT_FALSE(OtherProcessHolding::Locked(path).holding());
  files.Close(first.ax);
  EXPECT_TRUE(OtherProcessHolding::Locked(path).holding());
}

}  // namespace
}  // namespace quorvane::pc
