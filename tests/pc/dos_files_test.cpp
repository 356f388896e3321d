// The DOS file services' results and error codes.

#include "pc/dos_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>

#include "pc/dos.h"
#include "support/temp_dir.h"

namespace quorvane::pc {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

class DosFilesTest : public ::testing::Test {
 protected:
  // Runs before each test, after the members below are built, so every test starts with a ten-byte
  // FILE.TXT, whatever an earlier one wrote or cut.
  void SetUp() override {
    dir.Write("FILE.TXT", "0123456789");
    dir.Write("READONLY.TXT", "fixed");
    ::chmod((dir / "READONLY.TXT").c_str(), 0444);
    dir.MakeDirectory("SUBDIR");
  }
  // The order of these members matters. The directory must exist before it can be entered, and
  // files is built from host. Destruction runs in reverse, so files goes before host and inside
  // before dir.
  TempDir dir;
  ScopedCurrentDirectory inside{dir.path()};
  host::Host host;
  DosFiles files{host};
};

TEST_F(DosFilesTest, FailuresGiveTheirDosErrorCodes) {
  // The low bits of the mode ask for access: 0 read, 1 write, 2 both. These two handles stay open
  // through the table, where the read and write cases use each the wrong way round.
  const uint16_t readOnlyHandle = files.Open("FILE.TXT", 0x00).ax;
  const uint16_t writeOnlyHandle = files.Open("FILE.TXT", 0x01).ax;
  char buffer[4];
  struct Case {
    const char* what;
    // The calls are stored, not made, while the table is built; they run in table order in the
    // loop below, on the same files object.
    std::function<DosFileResult()> call;
    uint16_t error;
  };
  // A missing last name gives 2, but a missing directory on the way to it gives 3. Mode 0x50 has 5
  // in its sharing field, one past deny none (4), and is refused with 12, as access 3 is.
  const Case cases[] = {
      {"open a missing file", [&] { return files.Open("MISSING.TXT", 0x00); }, 2},
      {"open in a missing directory", [&] { return files.Open("NODIR\\FILE.TXT", 0x00); }, 3},
      {"open a directory", [&] { return files.Open("SUBDIR", 0x00); }, 5},
      {"open read-only for writing", [&] { return files.Open("READONLY.TXT", 0x02); }, 5},
      {"open with access 3", [&] { return files.Open("FILE.TXT", 0x03); }, 12},
      {"open with sharing 5", [&] { return files.Open("FILE.TXT", 0x50); }, 12},
      {"create in a missing directory", [&] { return files.Create("NODIR\\NEW.TXT", 0); }, 3},
      {"create a directory", [&] { return files.Create("SUBDIR", 0); }, 5},
      {"create over a read-only file", [&] { return files.Create("READONLY.TXT", 0); }, 5},
      {"read a write-only handle", [&] { return files.Read(writeOnlyHandle, buffer, 4); }, 5},
      {"write a read-only handle", [&] { return files.Write(readOnlyHandle, "x", 1); }, 5},
      {"read a handle never opened", [&] { return files.Read(19, buffer, 4); }, 6},
      {"close a handle never opened", [&] { return files.Close(19); }, 6},
      {"delete a missing file", [&] { return files.Delete("MISSING.TXT"); }, 2},
      {"delete a read-only file", [&] { return files.Delete("READONLY.TXT"); }, 5},
      {"rename a missing file", [&] { return files.Rename("MISSING.TXT", "NEW.TXT"); }, 2},
      {"rename into a missing directory",
       [&] { return files.Rename("FILE.TXT", "NODIR\\NEW.TXT"); }, 3},
      {"unique file in a missing directory",
       [&] {
         char path[64] = "NODIR\\";
         return files.CreateUnique(path, sizeof(path), 0);
       },
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DosFileResult r = c.call();
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, c.error);
  }
  EXPECT_FALSE(files.Open("READONLY.TXT", 0x00).carry);  // reading it is fine
  // The refused create and delete must also have left the content alone, not just returned an
  // error.
  EXPECT_EQ(dir.Read("READONLY.TXT"), "fixed");
}

TEST_F(DosFilesTest, TwentyHandlesAtMost) {
  // Mode 0x40 is a deny-none read, so repeated opens of one file don't conflict and only the
  // handle limit can refuse the next one, with error 4.
  for (int i = 0; i < DosFiles::kMaxHandles; ++i) ASSERT_FALSE(files.Open("FILE.TXT", 0x40).carry);
  const DosFileResult r = files.Open("FILE.TXT", 0x40);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, 4);
}

TEST_F(DosFilesTest, WriteOfNothingCutsTheFileAtThePointer) {
  const uint16_t handle = files.Open("FILE.TXT", 0x02).ax;
  uint32_t position = 0;
  // The arguments are handle, origin, offset and resulting position; origin 0 counts from the
  // start. The write of length 0 at offset 4 then makes 4 the new size, so bytes 4 to 9 are lost.
  ASSERT_FALSE(files.Seek(handle, 0, 4, position).carry);
  EXPECT_FALSE(files.Write(handle, "", 0).carry);
  files.Close(handle);
  EXPECT_EQ(dir.Read("FILE.TXT"), "0123");
}

TEST_F(DosFilesTest, CreateCutsAnExistingFile) {
  // The lower-case name has to find FILE.TXT, or a second file would appear beside it. Without the
  // cut, three new bytes over ten old ones would leave new3456789.
  const DosFileResult r = files.Create("file.txt", 0);  // any letter case
  ASSERT_FALSE(r.carry);
  EXPECT_EQ(files.Write(r.ax, "new", 3).ax, 3);
  files.Close(r.ax);
  EXPECT_EQ(dir.Read("FILE.TXT"), "new");
}

TEST_F(DosFilesTest, SeekFromEndGivesTheSize) {
  const uint16_t handle = files.Open("FILE.TXT", 0x00).ax;
  uint32_t position = 0;
  // Origin 2 counts from the end, so offset 0 reports the size, 10. Later, from offset 8, a read
  // that asks for 16 bytes gets the 2 that are left.
  EXPECT_FALSE(files.Seek(handle, 2, 0, position).carry);
  EXPECT_EQ(position, 10u);
  char buffer[16];
  EXPECT_EQ(files.Read(handle, buffer, sizeof(buffer)).ax, 0);  // at the end
  EXPECT_FALSE(files.Seek(handle, 0, 8, position).carry);
  EXPECT_EQ(files.Read(handle, buffer, sizeof(buffer)).ax, 2);
}

TEST_F(DosFilesTest, RenameReplacesAndKeepsThePermissionBitsOfTheReplaced) {
  ::chmod((dir / "FILE.TXT").c_str(), 0640);
  // CreateUnique appends its name to the directory in this buffer, so the buffer needs room beyond
  // the prefix: 7 characters of prefix, 8 of name and a terminator make 16 of the 32.
  char path[32] = "SUBDIR\\";
  const DosFileResult created = files.CreateUnique(path, sizeof(path), 0);
  ASSERT_FALSE(created.carry);
  EXPECT_EQ(std::strlen(path), 7u + 8u) << path;
  files.Write(created.ax, "replaced", 8);
  files.Close(created.ax);
  ASSERT_FALSE(files.Rename(path, "file.txt").carry);
  EXPECT_EQ(dir.Read("FILE.TXT"), "replaced");
  struct stat st;
  ASSERT_EQ(::stat((dir / "FILE.TXT").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. The result must be the 0640 of the file that
  // was replaced, not the mode the unique file was created with.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Skips the 7 characters of the DOS prefix and puts a forward slash in their place, as this
  // check takes a host path. The old name must be gone after the rename.
  EXPECT_FALSE(dir.Exists("SUBDIR/" + std::string(path + 7)));
}

TEST_F(DosFilesTest, UniqueFilesHaveDistinctNames) {
  // Sixteen bytes hold the 8-character name and its terminator. The first file still exists when
  // the second is asked for, so the same name can't be handed out again.
  char first[16] = "";
  char second[16] = "";
  ASSERT_FALSE(files.CreateUnique(first, sizeof(first), 0).carry);
  ASSERT_FALSE(files.CreateUnique(second, sizeof(second), 0).carry);
  EXPECT_STRNE(first, second);
  EXPECT_TRUE(dir.Exists(first));
  EXPECT_TRUE(dir.Exists(second));
}

}  // namespace
}  // namespace quorvane::pc
