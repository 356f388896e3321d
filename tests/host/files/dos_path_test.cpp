/*
 * Checks how MapDosPath turns a DOS or Linux path into a path on disk. It takes the drive's
 * directory from the environment, matches each name in any letter case and writes the result to
 * the caller's buffer. The answer tells three outcomes apart: the path exists, only its last name
 * is missing, or a directory on the way is missing. Real files in a temporary directory give the
 * names to match.
 */
#include "host/files/dos_path.h"

#include <gtest/gtest.h>

#include <string>

#include "host/sim/simulated_host.h"
#include "support/temp_dir.h"

namespace quorvane::host {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

// Works on its own copy, so the caller's path keeps its slashes.
std::string Backslashed(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST(DosPathTest, MapsDosAndLinuxPathsOntoTheNamesOnDisk) {
  TempDir dir;
  dir.Write("Bbs/Node1/NWORK/DOORS.TMP", "");
  dir.Write("Bbs/door.cfg", "");
  // Two names that differ only in case need a case-sensitive file system. With both there, the
  // exact spelling must win.
  dir.Write("Bbs/Mixed", "");
  dir.Write("Bbs/MIXED", "");
  SimulatedHost sim;
  sim.SetEnv("QUORVANE_DRIVE_C", dir.path());
  // The slash at the end of the setting must not be doubled: E:\DOOR.CFG gives /Bbs/door.cfg under
  // the root.
  sim.SetEnv("QUORVANE_DRIVE_E", dir.path() + "/Bbs/");
  ScopedCurrentDirectory inside(dir.path());
  const std::string root = dir.path();

  struct Case {
    std::string dosPath;
    PathLookup lookup;
    std::string hostPath;  // "" when the path is not found
  };
  // NEW.TMP is missing from a directory that exists, so a file could be created there:
  // kParentFound. NOPE is a missing directory and DOOR.CFG\X goes through a file, so both are
  // kPathNotFound. Doubled slashes and ".." stay in the result, and drive Z:, which has no
  // setting, starts at /.
  const Case cases[] = {
      {"C:\\BBS\\NODE1\\NWORK\\DOORS.TMP", PathLookup::kFound, root + "/Bbs/Node1/NWORK/DOORS.TMP"},
      {"c:\\bbs\\node1\\nwork\\doors.tmp", PathLookup::kFound, root + "/Bbs/Node1/NWORK/DOORS.TMP"},
      {"C:bbs\\DOOR.CFG", PathLookup::kFound, root + "/Bbs/door.cfg"},
      {"e:DOOR.CFG", PathLookup::kFound, root + "/Bbs/door.cfg"},
      {"E:\\DOOR.CFG", PathLookup::kFound, root + "/Bbs/door.cfg"},
      {"C:\\BBS\\\\NODE1\\NWORK\\DOORS.TMP", PathLookup::kFound,
       root + "/Bbs//Node1/NWORK/DOORS.TMP"},
      {"C:\\BBS\\NODE1\\..\\DOOR.CFG", PathLookup::kFound, root + "/Bbs/Node1/../door.cfg"},
      {"C:\\BBS\\NODE1\\NWORK\\NEW.TMP", PathLookup::kParentFound,
       root + "/Bbs/Node1/NWORK/NEW.TMP"},
      {"C:\\BBS\\NODE1\\NWORK\\", PathLookup::kFound, root + "/Bbs/Node1/NWORK/"},
      {"C:\\BBS\\NOPE\\DOORS.TMP", PathLookup::kPathNotFound, ""},
      {"C:\\BBS\\DOOR.CFG\\X", PathLookup::kPathNotFound, ""},
      {root + "/bbs/NODE1/nwork/doors.TMP", PathLookup::kFound,
       root + "/Bbs/Node1/NWORK/DOORS.TMP"},
      {root + "\\bbs\\door.cfg", PathLookup::kFound, root + "/Bbs/door.cfg"},
      {"bbs\\node1", PathLookup::kFound, "Bbs/Node1"},
      {"Z:" + Backslashed(root) + "\\BBS\\DOOR.CFG", PathLookup::kFound, root + "/Bbs/door.cfg"},
      {"C:\\Bbs\\Mixed", PathLookup::kFound, root + "/Bbs/Mixed"},
      {"C:\\BBS\\MIXED", PathLookup::kFound, root + "/Bbs/MIXED"},
      {"", PathLookup::kParentFound, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath);
    char out[4096];
    EXPECT_EQ(MapDosPath(c.dosPath.c_str(), &sim, out, sizeof(out)), c.lookup);
    // The buffer is compared only when a path was mapped. The empty path counts as mapped, with an
    // empty result.
    if (c.lookup != PathLookup::kPathNotFound) {
      EXPECT_EQ(std::string(out), c.hostPath);
    }
  }
}

TEST(DosPathTest, NameInAnyOtherCaseFindsOneOfTheMatches) {
  TempDir dir;
  dir.Write("Mixed", "");
  dir.Write("MIXED", "");
  ScopedCurrentDirectory inside(dir.path());
  char out[64];
  ASSERT_EQ(MapDosPath("mixed", nullptr, out, sizeof(out)), PathLookup::kFound);
  // The order in which a directory lists its names is not fixed, so either match is right.
  EXPECT_TRUE(std::string(out) == "Mixed" || std::string(out) == "MIXED") << out;
}

// A name the PC holds in code page 437 (a DOS tree, what the sysop typed) is
// found where a Linux disk spells it in UTF-8; the spelling on disk as it
// stands still wins.
TEST(DosPathTest, CodePage437NamesFindTheirUtf8SpellingOnDisk) {
  TempDir dir;
  dir.Write("J\xC3\xB6rg/n\xC3\xB6.cfg", "");
  dir.Write("J\xC3\xB6rg/\x94.raw", "");
  ScopedCurrentDirectory inside(dir.path());
  // 0x94 is ö in code page 437, C3 B6 in UTF-8. 0x84 is ä, which no name here has: as the last
  // name it is kept as typed with kParentFound, as a directory it ends the search.
  const struct {
    const char* dosPath;
    PathLookup lookup;
    const char* hostPath;
  } cases[] = {
      {"J\x94rg\\n\x94.cfg", PathLookup::kFound, "J\xC3\xB6rg/n\xC3\xB6.cfg"},
      {"j\x94RG\\N\x94.CFG", PathLookup::kFound, "J\xC3\xB6rg/n\xC3\xB6.cfg"},
      {"J\xC3\xB6rg\\n\xC3\xB6.cfg", PathLookup::kFound, "J\xC3\xB6rg/n\xC3\xB6.cfg"},
      {"J\x94rg\\\x94.raw", PathLookup::kFound, "J\xC3\xB6rg/\x94.raw"},
      {"J\x94rg\\n\x84.cfg", PathLookup::kParentFound, "J\xC3\xB6rg/n\x84.cfg"},
      {"J\x84rg\\n\x94.cfg", PathLookup::kPathNotFound, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dosPath);
    char out[256];
    EXPECT_EQ(MapDosPath(c.dosPath, nullptr, out, sizeof(out)), c.lookup);
    if (c.lookup != PathLookup::kPathNotFound) {
      EXPECT_EQ(std::string(out), c.hostPath);
    }
  }
}

TEST(DosPathTest, PathThatDoesNotFitTheBufferIsNotFound) {
  char out[8];
  EXPECT_EQ(MapDosPath("C:\\LONGNAME\\FILE", nullptr, out, sizeof(out)), PathLookup::kPathNotFound);
}

}  // namespace
}  // namespace quorvane::host
