/*
 * Checks two texts that tell a sysop where a DOS path led. DescribeDosPathLookup writes one
 * sentence with the path on this machine and the drive setting behind it, and HostSpelling writes
 * a path with the letter case found on disk. Both read settings from the environment they are
 * handed and write into a caller's buffer of a given size. A temporary directory supplies real
 * names in mixed case to match against.
 */
#include "host/files/dos_path_note.h"

#include <gtest/gtest.h>

#include <string>

#include "host/sim/simulated_host.h"
#include "support/temp_dir.h"

namespace quorvane::host {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

// Where a path that is not there was looked for, and by which setting: the
// setting named whether it is unset, relative, absolute or given with a
// small letter.
TEST(DosPathNoteTest, SaysWhereAndWhichSetting) {
  TempDir dir;
  // DOOR.CFG is the only file, so it gets the "is ... on this machine" wording and each DOOR.SYS
  // the "was looked for" one.
  dir.Write("Bbs/Node1/DOOR.CFG", "");
  const std::string root = dir.path();
  // The relative cases, a drive set to "Bbs" and a path without a drive, start here, and their
  // notes still give the full path.
  ScopedCurrentDirectory inside(root);
  struct Case {
    const char* dosPath;
    std::vector<std::pair<const char*, std::string>> environment;
    std::string note;
  };
  // Names that exist take the spelling on disk and the rest stay as typed: BBS\NODE2 becomes
  // Bbs/NODE2, as only Bbs is there. Cases that start from / need a machine with no /BBS in any
  // letter case. Byte 0x94 is ö in code page 437 and appears in the note as UTF-8.
  const Case cases[] = {
      {"C:\\BBS\\NODE1\\DOOR.SYS",
       {{"QUORVANE_DRIVE_C", root}},
       "C:\\BBS\\NODE1\\DOOR.SYS was looked for at " + root +
           "/Bbs/Node1/DOOR.SYS, in any letter case (C: is QUORVANE_DRIVE_C=" + root + ")"},
      {"C:\\BBS\\NODE1\\DOOR.SYS",
       {},
       "C:\\BBS\\NODE1\\DOOR.SYS was looked for at /BBS/NODE1/DOOR.SYS, in any letter case (C: "
       "is /, as QUORVANE_DRIVE_C is not set)"},
      {"C:\\BBS\\NODE1\\DOOR.SYS",
       {{"QUORVANE_DRIVE_c", root}},
       "C:\\BBS\\NODE1\\DOOR.SYS was looked for at /BBS/NODE1/DOOR.SYS, in any letter case (C: "
       "is /, as QUORVANE_DRIVE_C is not set; QUORVANE_DRIVE_c is, but a drive's letter is a "
       "capital)"},
      {"D:\\NODE1\\DOOR.SYS",
       {{"QUORVANE_DRIVE_D", "Bbs"}},
       "D:\\NODE1\\DOOR.SYS was looked for at " + root +
           "/Bbs/Node1/DOOR.SYS, in any letter case (D: is QUORVANE_DRIVE_D=Bbs, a relative "
           "path: taken from the current directory)"},
      {"BBS\\NODE2\\DOOR.SYS",
       {},
       "BBS\\NODE2\\DOOR.SYS was looked for at " + root +
           "/Bbs/NODE2/DOOR.SYS, in any letter case (from the current directory)"},
      {"\\BBS\\DOOR.SYS",
       {},
       "\\BBS\\DOOR.SYS was looked for at /BBS/DOOR.SYS, in any letter case (no drive letter: "
       "from /)"},
      {"/nowhere/node\\DORINFO1.DEF",
       {},
       "/nowhere/node\\DORINFO1.DEF was looked for at "
       "/nowhere/node/DORINFO1.DEF, in any letter case"},
      {"C:\\BBS\\NODE1\\DOOR.CFG",
       {{"QUORVANE_DRIVE_C", root}},
       "C:\\BBS\\NODE1\\DOOR.CFG is " + root +
           "/Bbs/Node1/DOOR.CFG on this machine (C: is QUORVANE_DRIVE_C=" + root + ")"},
      {"C:\\N\x94\\DOOR.SYS",
       {{"QUORVANE_DRIVE_C", root}},
       "C:\\N\xC3\xB6\\DOOR.SYS was looked for at " + root +
           "/N\xC3\xB6/DOOR.SYS, in any letter case (C: is QUORVANE_DRIVE_C=" + root + ")"},
  };
  for (const Case& c : cases) {
    // A new host for each case keeps one case's drive settings out of the next.
    SimulatedHost sim;
    for (const auto& [name, value] : c.environment) sim.SetEnv(name, value);
    char note[8192];
    DescribeDosPathLookup(c.dosPath, sim.host().environment, note, sizeof(note));
    EXPECT_EQ(std::string(note), c.note) << c.dosPath;
  }
}

// A Linux path in a message is spelt as on disk, down to where it stops existing.
TEST(DosPathNoteTest, SpellsAPathAsOnDisk) {
  TempDir dir;
  dir.Write("Tmp/Node2/x", "");
  const std::string root = dir.path();
  SimulatedHost sim;
  char spelt[4096];
  // Both kinds of slash separate names, and the one at the end is kept, as "/".
  HostSpelling((root + "/TMP/NODE2\\").c_str(), sim.host().environment, spelt, sizeof(spelt));
  EXPECT_EQ(std::string(spelt), root + "/Tmp/Node2/");
  // Tmp is found and respelt; NODE3 is not there, so it and what follows keep the letters given.
  HostSpelling((root + "/TMP/NODE3\\DORINFO1.DEF").c_str(), sim.host().environment, spelt,
               sizeof(spelt));
  EXPECT_EQ(std::string(spelt), root + "/Tmp/NODE3/DORINFO1.DEF");
}

}  // namespace
}  // namespace quorvane::host
