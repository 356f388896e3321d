// The selector's files on a whole run: the base directory from the
// configuration file, DOORS.TMP read and rewritten, the callers log appended,
// and every failure with its message and exit code, leaving the files whole.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/door_run.h"
#include "support/node_files.h"
#include "support/other_process.h"
#include "support/small_disk.h"

namespace quorvane {
namespace {

using testing::DoorRecordBytes;
using testing::DoorRun;
using testing::NodeFiles;
using testing::WriteNodeFiles;
// Typed keys, events set with At and sim.now() are all measured in this unit.
constexpr int64_t kSecond = host::SimulatedHost::kSecond;

// Runs the whole door against a directory of its own and checks what is left there: the exit code,
// the reports to the sysop, the record and the log. Tests that loop over cases build a fresh
// DoorRun for each case, since files and reports would carry over.
class DoorRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    run.sim.SetAttached(false);  // messages that end the door reach reports()
    // Eight entries make 1 to 8 valid choices, and 9 the first invalid one.
    run.dir.Write("QUORVANE.MNU",
                  "L1,0\r\nL2,0\r\nL3,0\r\nL4,0\r\nL5,0\r\nL6,0\r\nL7,0\r\nL8,0\r\n");
  }
  // Runs the door with `keys` typed at the menu.
  int RunWith(const std::string& keys, const std::string& configuration = "door.cfg") {
    // At 5 s the door is waiting at the menu. Tests that disturb the files between the reading of
    // the record and its rewriting do so at 4 s.
    run.sim.TypeKeys(keys, 5 * kSecond);
    return run.Run({configuration});
  }
  // Matches a whole message, not a part of one.
  bool Reported(const std::string& message) const {
    const auto& reports = run.sim.reports();
    return std::find(reports.begin(), reports.end(), message) != reports.end();
  }
  std::string ReportsText() const {
    std::string text;
    for (const std::string& report : run.sim.reports()) text += "[" + report + "]\n";
    return text;
  }
  std::string Record() const { return run.dir.Read("NWORK/DOORS.TMP"); }
  std::string Log() const { return run.dir.Read("NWORK/CALLERS.LOG"); }
  // The door appends a DOS tail to the base as configured, so its messages mix the host's
  // directory with backslashes. These two helpers build the same text for comparison.
  std::string RecordPath() const { return run.dir.path() + "\\NWORK\\DOORS.TMP"; }
  std::string LogPath() const { return run.dir.path() + "\\NWORK\\CALLERS.LOG"; }
  int FilesInNwork() const {
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(run.dir / "NWORK"),
                                          std::filesystem::directory_iterator()));
  }

  DoorRun run;
};

TEST_F(DoorRecordTest, ChoiceChangesOnlyTheLanguageAndLogsOneLine) {
  WriteNodeFiles(run);
  EXPECT_EQ(RunWith("7\r"), 0) << ReportsText();
  std::string expected = DoorRecordBytes(1);
  // The language is a two-byte number at offset 10, low byte first: 7 is stored as 07 00.
  // Comparing the whole record then shows that the other 40 bytes kept their values.
  expected[10] = 0x07;
  expected[11] = 0x00;
  EXPECT_EQ(Record(), expected);
  EXPECT_EQ(Log(), "Caller: TEST USER\r\n    Selected Language #: 7\r\n");
  EXPECT_EQ(FilesInNwork(), 2);  // no temporary file left behind
}

// Enter alone counts as choice 0 and keeps the language, here 3.
TEST_F(DoorRecordTest, ChoiceZeroRewritesTheSameBytesAndLogsNothing) {
  NodeFiles files;
  files.doorRecord = DoorRecordBytes(3);
  WriteNodeFiles(run, files);
  EXPECT_EQ(RunWith("\r"), 0);
  EXPECT_EQ(Record(), DoorRecordBytes(3));
  EXPECT_EQ(Log(), files.callersLog);
  EXPECT_TRUE(run.ScreenContains("You are currently using: L3")) << run.Text();
}

// The file shrinks from 84 bytes to 42 even though the choice is 0, which shows that the record is
// written back and the file cut behind it.
TEST_F(DoorRecordTest, TwoRecordsReadTheFirstAndLeaveOne) {
  NodeFiles files;
  files.doorRecord = DoorRecordBytes(2) + DoorRecordBytes(5);
  WriteNodeFiles(run, files);
  EXPECT_EQ(RunWith("\r"), 0);
  EXPECT_TRUE(run.ScreenContains("You are currently using: L2")) << run.Text();
  EXPECT_EQ(Record(), DoorRecordBytes(2));
}

TEST_F(DoorRecordTest, ShortRecordFileIsAnErrorReadingAndStaysAsItWas) {
  // A record has 42 bytes, so 41 is the longest file that is still too short.
  for (const int size : {0, 41}) {
    SCOPED_TRACE(size);
    DoorRun fresh;
    fresh.sim.SetAttached(false);
    NodeFiles files;
    files.doorRecord = DoorRecordBytes(1).substr(0, size);
    WriteNodeFiles(fresh, files);
    EXPECT_EQ(fresh.Run({"door.cfg"}), 1);
    const std::string path = fresh.dir.path() + "\\NWORK\\DOORS.TMP";
    EXPECT_EQ(fresh.sim.reports().at(0), "Error Reading " + path);
    EXPECT_EQ(fresh.dir.Read("NWORK/DOORS.TMP"), files.doorRecord);
    EXPECT_FALSE(fresh.ScreenContains("L1"));  // ended before the menu
  }
}

TEST_F(DoorRecordTest, RecordFileThatCannotBeOpenedIsNotFound) {
  // A way to spoil a node that is otherwise complete: prepare runs after WriteNodeFiles, so the
  // one thing wrong is what the case did.
  struct Case {
    const char* name;
    void (*prepare)(DoorRun&);
  };
  const Case cases[] = {
      {"missing", [](DoorRun& r) { std::filesystem::remove(r.dir / "NWORK/DOORS.TMP"); }},
      {"read-only", [](DoorRun& r) { ::chmod((r.dir / "NWORK/DOORS.TMP").c_str(), 0444); }},
      {"no NWORK directory", [](DoorRun& r) { std::filesystem::remove_all(r.dir / "NWORK"); }},
      {"a directory",
       [](DoorRun& r) {
         // The file has to go first, because a directory cannot be made under a name that is
         // taken.
         std::filesystem::remove(r.dir / "NWORK/DOORS.TMP");
         r.dir.MakeDirectory("NWORK/DOORS.TMP");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorRun fresh;
    fresh.sim.SetAttached(false);
    WriteNodeFiles(fresh);
    c.prepare(fresh);
    EXPECT_EQ(fresh.Run({"door.cfg"}), 1);
    // Stops the test here if nothing was reported, since the next check indexes the first report.
    ASSERT_FALSE(fresh.sim.reports().empty());
    EXPECT_EQ(fresh.sim.reports()[0],
              "File Not Found - " + fresh.dir.path() + "\\NWORK\\DOORS.TMP");
  }
}

// The start-up reads the configuration file before the selector does, so its
// problems end the door there, with the start-up's messages.
TEST_F(DoorRecordTest, ConfigurationFileProblems) {
  // Missing or a directory: the name exactly as typed.
  run.dir.MakeDirectory("cfgdir");
  // Problems found by the start-up end with exit code 0, unlike the selector's own file errors,
  // which end with 1.
  EXPECT_EQ(RunWith("1\r", "Missing.CFG"), 0);
  EXPECT_TRUE(Reported("\xE2\x96\xA0 ERROR: Unable to open file 'Missing.CFG'!")) << ReportsText();

  DoorRun directory;
  directory.sim.SetAttached(false);
  directory.dir.MakeDirectory("cfgdir");
  EXPECT_EQ(directory.Run({"cfgdir"}), 0);
  ASSERT_FALSE(directory.sim.reports().empty());
  EXPECT_NE(directory.sim.reports().at(0).find("'cfgdir'!"), std::string::npos);

  // No line 2: an empty base, so the drop file is looked for in the root.
  DoorRun oneLine;
  oneLine.sim.SetAttached(false);
  oneLine.dir.Write("door.cfg", "GAP\r\n");
  EXPECT_EQ(oneLine.Run({"door.cfg"}), 0);
  // The empty base leaves the bare tail "\DOOR.SYS" in the message.
  EXPECT_EQ(oneLine.sim.reports().at(0), "\xE2\x96\xA0 ERROR: \\DOOR.SYS not found!");
}

TEST_F(DoorRecordTest, ConfigurationNameIsMatchedWithoutRegardToCase) {
  NodeFiles files;
  // Neither the name on disk nor the name given to the door is in the other's letter case, so an
  // exact lookup would fail.
  files.configurationName = "Door.Cfg";
  WriteNodeFiles(run, files);
  EXPECT_EQ(RunWith("2\r", "DOOR.CFG"), 0) << ReportsText();
  EXPECT_EQ(Log(), files.callersLog + "    Selected Language #: 2\r\n");
}

TEST_F(DoorRecordTest, DosBaseWithDriveLetterAndAnyCaseOnDisk) {
  // C: is the run's directory; the names on disk are in other letter cases.
  run.sim.SetEnv("QUORVANE_DRIVE_C", run.dir.path());
  // Directory and file names differ in case from both the configured base and the upper-case tails
  // the door appends, so each part of the path needs the caseless match.
  run.dir.Write("Bbs/Node1/nwork/Doors.Tmp", DoorRecordBytes(4));
  run.dir.Write("Bbs/Node1/nwork/callers.log", "");
  NodeFiles files;
  files.base = "c:\\BBS\\NODE1";
  files.doorSysAt = "Bbs/Node1/door.sys";
  WriteNodeFiles(run, files);
  EXPECT_EQ(RunWith("5\r"), 0) << ReportsText();
  std::string expected = DoorRecordBytes(4);
  expected[10] = 5;
  EXPECT_EQ(run.dir.Read("Bbs/Node1/nwork/Doors.Tmp"), expected);
  EXPECT_EQ(run.dir.Read("Bbs/Node1/nwork/callers.log"), "    Selected Language #: 5\r\n");
}

TEST_F(DoorRecordTest, BaseEndingInBackslashGivesDoubledBackslashesUsedAsTheyAre) {
  run.sim.SetEnv("QUORVANE_DRIVE_D", run.dir.path());
  NodeFiles files;
  // Joined with the tail this becomes "D:\\NWORK\DOORS.TMP", with two backslashes after the colon,
  // and it must still open the file in the drive's root.
  files.base = "D:\\";
  files.doorSysAt = "DOOR.SYS";
  WriteNodeFiles(run, files);
  run.dir.Write("NWORK/DOORS.TMP", DoorRecordBytes(1));
  run.dir.Write("NWORK/CALLERS.LOG", "");
  EXPECT_EQ(RunWith("3\r"), 0) << ReportsText();
  EXPECT_EQ(Log(), "    Selected Language #: 3\r\n");
  EXPECT_EQ(Record()[10], 3);
}

// The log is opened before the menu is shown, so a caller is not asked for a choice that could not
// be logged. The record still holds language 1 afterwards.
TEST_F(DoorRecordTest, CallersLogThatCannotBeOpenedEndsBeforeTheMenu) {
  for (const bool readOnly : {false, true}) {
    SCOPED_TRACE(readOnly ? "read-only" : "missing");
    DoorRun fresh;
    fresh.sim.SetAttached(false);
    fresh.dir.Write("QUORVANE.MNU", "L1,0\r\n");
    WriteNodeFiles(fresh);
    if (readOnly)
      ::chmod((fresh.dir / "NWORK/CALLERS.LOG").c_str(), 0444);
    else
      std::filesystem::remove(fresh.dir / "NWORK/CALLERS.LOG");
    fresh.sim.TypeKeys("1\r", 5 * kSecond);
    EXPECT_EQ(fresh.Run({"door.cfg"}), 1);
    EXPECT_EQ(fresh.sim.reports().at(0),
              "File Not Found - " + fresh.dir.path() + "\\NWORK\\CALLERS.LOG");
    EXPECT_FALSE(fresh.ScreenContains(" 1. L1")) << fresh.Text();
    EXPECT_EQ(fresh.dir.Read("NWORK/DOORS.TMP"), DoorRecordBytes(1));
    // A missing log stays missing, as the failed open must not create it; the read-only one is
    // still there.
    EXPECT_EQ(fresh.dir.Exists("NWORK/CALLERS.LOG"), readOnly);
  }
}

TEST_F(DoorRecordTest, LogLineReplacesCtrlZAndWhatFollowsIt) {
  NodeFiles files;
  // What follows the mark is longer than the 28 bytes of the new line, so writing over it without
  // cutting the file would leave a tail of junk.
  files.callersLog =
      "Caller: A\r\n\x1A"
      "junk behind the end mark, longer than a log line\r\n";
  WriteNodeFiles(run, files);
  EXPECT_EQ(RunWith("8\r"), 0);
  EXPECT_EQ(Log(), "Caller: A\r\n    Selected Language #: 8\r\n");
}

// At namespace scope because the host keeps a pointer to it and a lambda without captures sets it.
// It is cleared before each case, or the stop of an earlier one would carry over.
volatile std::sig_atomic_t stopDuringLockWait = 0;

TEST_F(DoorRecordTest, ALogLockedElsewhereIsWaitedForTenSecondsAtMost) {
  // The choice is typed at 5 s; another node holds the whole log locked.
  const struct {
    const char* what;
    int64_t releasedAt;  // 0: never
    bool stopAt7;
    std::string log;  // after the caller's line
    bool stored;
    bool toldSysop;
    int64_t endsFrom, endsBefore;
  } cases[] = {
      {"given back at 8 s", 8 * kSecond, false, "    Selected Language #: 2\r\n", true, false,
       8 * kSecond, 9 * kSecond},
      {"kept: appended without the lock", 0, false, "    Selected Language #: 2\r\n", true, true,
       15 * kSecond, 16 * kSecond},
      {"stop request while waiting", 0, true, "", false, false, 7 * kSecond, 8 * kSecond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRun fresh;
    fresh.sim.SetAttached(false);
    fresh.dir.Write("QUORVANE.MNU", "L1,0\r\nL2,0\r\n");
    WriteNodeFiles(fresh);
    // Held in an optional so that the event at releasedAt can end the hold by resetting it, while
    // the door is still waiting.
    std::optional<testing::OtherProcessHolding> holder(
        testing::OtherProcessHolding::Locked(fresh.dir / "NWORK/CALLERS.LOG"));
    ASSERT_TRUE(holder->holding());
    if (c.releasedAt) fresh.sim.At(c.releasedAt, [&holder] { holder.reset(); });
    stopDuringLockWait = 0;
    fresh.sim.host().stopRequested = &stopDuringLockWait;
    if (c.stopAt7) fresh.sim.At(7 * kSecond, [] { stopDuringLockWait = 1; });
    fresh.sim.TypeKeys("2\r", 5 * kSecond);
    EXPECT_EQ(fresh.Run({"door.cfg"}), 0);
    EXPECT_EQ(fresh.dir.Read("NWORK/CALLERS.LOG"), NodeFiles().callersLog + c.log);
    // Record and log agree in all three cases: a stop during the wait leaves language 1 in the
    // record and no line in the log.
    EXPECT_EQ(fresh.dir.Read("NWORK/DOORS.TMP")[10], c.stored ? 2 : 1);
    const std::string told = "\xE2\x96\xA0 " + fresh.dir.path() +
                             "\\NWORK\\CALLERS.LOG stayed locked by another program; the line "
                             "went in without the lock";
    const auto& reports = fresh.sim.reports();
    // Counted rather than searched for, so a message repeated on every retry would fail the test.
    EXPECT_EQ(std::count(reports.begin(), reports.end(), told), c.toldSysop ? 1 : 0)
        << ::testing::PrintToString(reports);
    EXPECT_GE(fresh.sim.now(), c.endsFrom);
    EXPECT_LT(fresh.sim.now(), c.endsBefore);
  }
}

TEST_F(DoorRecordTest, TheLockMessageIsOnTheLocalScreen) {
  // Undoes the SetUp setting: with a local screen attached the message is shown there, and
  // reports() stays empty.
  run.sim.SetAttached(true);
  WriteNodeFiles(run);
  // Lives to the end of the test, so the door runs into the full wait and appends without the
  // lock.
  const testing::OtherProcessHolding holder =
      testing::OtherProcessHolding::Locked(run.dir / "NWORK/CALLERS.LOG");
  ASSERT_TRUE(holder.holding());
  EXPECT_EQ(RunWith("2\r"), 0);
  EXPECT_TRUE(run.ScreenContains("stayed locked by another program")) << run.Text();
  EXPECT_TRUE(run.sim.reports().empty());
  EXPECT_EQ(Log(), NodeFiles().callersLog + "    Selected Language #: 2\r\n");
}

TEST_F(DoorRecordTest, PassWithoutALineLeavesTheLogUntouched) {
  // An invalid choice, then 0: two passes, no line, the Ctrl-Z tail kept.
  NodeFiles files;
  files.callersLog = "Caller: A\r\n\x1Ajunk";
  WriteNodeFiles(run, files);
  EXPECT_EQ(RunWith("9\r x\r"), 0);
  // The junk behind the Ctrl-Z is still there, so opening the log and passing through the menu did
  // not cut it.
  EXPECT_EQ(Log(), files.callersLog);
}

TEST_F(DoorRecordTest, RecordKeepsItsPermissionBits) {
  WriteNodeFiles(run);
  ::chmod((run.dir / "NWORK/DOORS.TMP").c_str(), 0640);
  EXPECT_EQ(RunWith("2\r"), 0);
  struct stat st;
  ASSERT_EQ(::stat((run.dir / "NWORK/DOORS.TMP").c_str(), &st), 0);
  // The mask drops the file type that st_mode also carries. Mode 0640 was chosen with the test in
  // mind only as a value to compare: the rewrite must leave it unchanged.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Record()[10], 2);
}

// Makes creating files in `dir` impossible for this process; false when the
// machine offers no way to.
bool ForbidNewFiles(const std::string& dir) {
  ::chmod(dir.c_str(), 0555);
  // Mode bits do not stop a process running as root, so the directory is also marked immutable
  // where the file system knows that flag.
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    // The present flags are read first and one bit is added, so the directory's other attributes
    // stay as they are.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  // Neither the chmod nor the ioctl is checked above. Trying to create a file is what decides the
  // answer.
  const std::string probe = dir + "/probe";
  const int created = ::open(probe.c_str(), O_CREAT | O_WRONLY, 0644);
  if (created < 0) return true;
  ::close(created);
  ::unlink(probe.c_str());
  // The directory may still be changed at this point, so the caller has to run AllowNewFiles after
  // a false result too.
  return false;
}

// Takes back both measures of ForbidNewFiles. The flag goes first, because an immutable directory
// refuses a change of its mode.
void AllowNewFiles(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  ::chmod(dir.c_str(), 0755);
}

TEST_F(DoorRecordTest, ANworkThatTakesNoNewFilesStillGetsTheRecord) {
  WriteNodeFiles(run);
  const std::string nwork = run.dir / "NWORK";
  if (!ForbidNewFiles(nwork)) {
    // Needed on the way to the skip as well, or the directory could stay read-only and resist
    // being removed.
    AllowNewFiles(nwork);
    GTEST_SKIP() << "no way to keep this process from creating files here";
  }
  // The exit code is kept so that the directory can be opened up again before anything is checked.
  const int code = RunWith("6\r");
  AllowNewFiles(nwork);
  EXPECT_EQ(code, 0) << ReportsText();
  EXPECT_EQ(Record()[10], 6);
  // The record was changed without a helper file beside it, which this directory would have
  // refused.
  EXPECT_EQ(FilesInNwork(), 2);
}

TEST_F(DoorRecordTest, FullDiskEndsWithRuntimeError101AndKeepsTheOldRecord) {
  testing::SmallDisk disk(run.dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here";
  // The log is exactly one page, so its line needs a new block too, which the
  // full disk refuses: the line is taken back out.
  NodeFiles files;
  files.base = run.dir / "disk";
  files.doorSysAt = "disk/DOOR.SYS";
  WriteNodeFiles(run, files);
  run.dir.Write("disk/NWORK/DOORS.TMP", DoorRecordBytes(1));
  run.dir.Write("disk/NWORK/CALLERS.LOG", std::string(4096, 'x'));
  // Filled last: the record and the log already have their blocks, and a further one is refused.
  disk.Fill();

  EXPECT_EQ(RunWith("4\r"), 101);
  EXPECT_TRUE(Reported("TEST USER: Runtime error 101 at ShowLanguageMenu.")) << ReportsText();
  EXPECT_TRUE(run.ScreenContains("Runtime error 101 at ShowLanguageMenu.")) << run.Text();
  EXPECT_EQ(run.dir.Read("disk/NWORK/CALLERS.LOG"), std::string(4096, 'x'));
  // The choice of 4 must not stay in the record when the log could not take its line.
  EXPECT_EQ(run.dir.Read("disk/NWORK/DOORS.TMP"), DoorRecordBytes(1));

  // The record is written over the blocks it has: the full disk takes it, the
  // choice with it when the log's last block has room for the line.
  const struct {
    const char* keys;
    int language;
  } runs[] = {{"\r", 1}, {"3\r", 3}};
  run.dir.Write("disk/NWORK/CALLERS.LOG", "Caller: A\r\n");
  for (const auto& r : runs) {
    SCOPED_TRACE(r.keys);
    DoorRun again;
    again.sim.SetAttached(false);
    again.dir.Write("QUORVANE.MNU", "L1,0\r\nL2,0\r\nL3,0\r\n");
    // The new run has its own directory and menu, but its configuration names the first run's full
    // disk. That is why the results are read through run.dir.
    again.dir.Write("door.cfg", "GAP\r\n" + files.base + "\r\n");
    again.sim.TypeKeys(r.keys, 5 * kSecond);
    EXPECT_EQ(again.Run({"door.cfg"}), 0);
    std::string expected = DoorRecordBytes(1);
    expected[10] = static_cast<char>(r.language);
    EXPECT_EQ(run.dir.Read("disk/NWORK/DOORS.TMP"), expected);
  }
  EXPECT_EQ(run.dir.Read("disk/NWORK/CALLERS.LOG"), "Caller: A\r\n    Selected Language #: 3\r\n");
}

// While set, writes past `bytes` into any file fail (EFBIG) instead of
// killing the process.
class FileSizeLimit {
 public:
  // The limit holds for the whole process. A write that crosses it comes back short, and one that
  // starts at it raises SIGXFSZ, whose default action ends the process; with the signal ignored
  // the write fails with EFBIG instead. The signal is therefore set before the limit.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    // Lowers the soft limit alone. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    const struct rlimit limit = {bytes, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is lifted before the old signal handling returns, so no write can meet the limit
  // with the default action in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  // A copy would restore the saved settings a second time, perhaps while another limit is in
  // force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ = {};
  void (*previous_)(int) = SIG_DFL;
};

TEST_F(DoorRecordTest, ARecordThatCannotBeWrittenWholeEndsWithRuntimeError101AndTheOldRecord) {
  // The record's 42 bytes do not fit below the limit: the first 30 go out,
  // then the write fails, the old bytes go back, and the log, which would
  // take its line, is left as it was (its Ctrl-Z too): it never names a
  // choice the record lacks.
  for (const std::string log : {"", "Caller: A\r\n\x1Ajunk"}) {
    SCOPED_TRACE(log);
    DoorRun fresh;
    fresh.sim.SetAttached(false);
    fresh.dir.Write("QUORVANE.MNU", "L1,0\r\nL2,0\r\nL3,0\r\nL4,0\r\nL5,0\r\nL6,0\r\nL7,0\r\n");
    NodeFiles files;
    files.callersLog = log;
    // Two records, 84 bytes, so the final comparison also shows that a failed write does not cut
    // off the second one.
    files.doorRecord = DoorRecordBytes(2) + DoorRecordBytes(5);
    WriteNodeFiles(fresh, files);
    std::unique_ptr<FileSizeLimit> limit;
    // Set at 4 s, after the record has been read and before the choice at 5 s, so that the limit
    // meets the rewrite and not the preparation of the files.
    fresh.sim.At(4 * kSecond, [&] { limit = std::make_unique<FileSizeLimit>(30); });
    fresh.sim.TypeKeys("7\r", 5 * kSecond);
    const int code = fresh.Run({"door.cfg"});
    // Lifted before the checks, since the test program's own output may go to a file and would
    // fall under the limit too.
    limit.reset();
    const auto& reports = fresh.sim.reports();
    EXPECT_EQ(code, 101);
    // The place named in the message tells the failed record from a failed log line, which is
    // reported at ShowLanguageMenu.
    EXPECT_NE(std::find(reports.begin(), reports.end(),
                        "TEST USER: Runtime error 101 at WriteDoorRecord."),
              reports.end())
        << ::testing::PrintToString(reports);
    // Offset 10 is among the 30 bytes that went out, so the record shows language 2 again only
    // because the old bytes were put back.
    EXPECT_EQ(fresh.dir.Read("NWORK/DOORS.TMP"), files.doorRecord);
    EXPECT_EQ(fresh.dir.Read("NWORK/CALLERS.LOG"), log);
  }
}

TEST_F(DoorRecordTest, TheRecordKeepsItsIdentityItsLinksAndItsMode) {
  // DOORS.TMP a symbolic link to the BBS's own file, which has a second name.
  WriteNodeFiles(run);
  run.dir.Write("users/ada.rec", DoorRecordBytes(4));
  ::chmod((run.dir / "users/ada.rec").c_str(), 0660);
  std::filesystem::create_hard_link(run.dir / "users/ada.rec", run.dir / "users/by-number.rec");
  std::filesystem::remove(run.dir / "NWORK/DOORS.TMP");
  // The door opens NWORK/DOORS.TMP and reaches ada.rec through the link, while by-number.rec is a
  // second name for the same file.
  std::filesystem::create_symlink(run.dir / "users/ada.rec", run.dir / "NWORK/DOORS.TMP");
  struct stat before;
  ASSERT_EQ(::stat((run.dir / "users/ada.rec").c_str(), &before), 0);

  EXPECT_EQ(RunWith("6\r"), 0) << ReportsText();
  std::string expected = DoorRecordBytes(4);
  expected[10] = 6;
  // Renaming a new file over the record would have replaced the link itself. Writing in place
  // keeps the link, the inode and both names, so the change also shows under by-number.rec.
  EXPECT_TRUE(std::filesystem::is_symlink(run.dir / "NWORK/DOORS.TMP"));
  EXPECT_EQ(run.dir.Read("users/ada.rec"), expected);
  EXPECT_EQ(run.dir.Read("users/by-number.rec"), expected);
  struct stat after;
  ASSERT_EQ(::stat((run.dir / "users/ada.rec").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
}

TEST_F(DoorRecordTest, AnotherNodesDenyWriteHoldKeepsTheRecordAsItWas) {
  WriteNodeFiles(run);
  std::unique_ptr<testing::OtherProcessHolding> other;
  run.sim.At(4 * kSecond, [&] {
    // 0x20 is the DOS sharing mode that denies writing to others. Taken at 4 s, it lets the door
    // read the record first and then fail when it opens it for the rewrite.
    other = std::make_unique<testing::OtherProcessHolding>(run.dir / "NWORK/DOORS.TMP", 0x20);
  });
  EXPECT_EQ(RunWith("5\r"), 1);
  // Makes sure that the event ran and the hold was obtained; without it the failure above would
  // prove nothing about sharing.
  ASSERT_TRUE(other && other->holding());
  // A refused open for the rewrite gives the same message and exit code 1 as a missing file.
  EXPECT_TRUE(Reported("File Not Found - " + RecordPath())) << ReportsText();
  EXPECT_EQ(Record(), DoorRecordBytes(1));
}

TEST_F(DoorRecordTest, CallersLogOnDevFullEndsWithRuntimeError101) {
  WriteNodeFiles(run);
  std::filesystem::remove(run.dir / "NWORK/CALLERS.LOG");
  // /dev/full accepts an open and fails writes with "no space left", so this needs no mount as the
  // small disk does.
  std::filesystem::create_symlink("/dev/full", run.dir / "NWORK/CALLERS.LOG");
  EXPECT_EQ(RunWith("1\r"), 101);
  EXPECT_TRUE(Reported("TEST USER: Runtime error 101 at ShowLanguageMenu.")) << ReportsText();
  EXPECT_EQ(Record(), DoorRecordBytes(1));  // put back: the log took no line
}

// Sparse logs beyond what 32-bit file positions reach.
TEST(LargeCallersLogTest, TheLineGoesAtTheRealEndWhateverTheSize) {
  // 64 bits wide from the start, because 4 * kGiB does not fit in an int.
  constexpr int64_t kGiB = int64_t{1} << 30;
  struct Case {
    const char* what;
    int64_t size;
    int64_t ctrlZFromEnd;  // 0: none
  };
  // The sizes lie around the limits of signed and unsigned 32-bit positions. Cut to 32 bits, 4 GiB
  // + 4 would become 4, and the line would land in the middle of the log's first line.
  const Case cases[] = {
      {"2 GiB + 52", 2 * kGiB + 52, 0},
      {"4 GiB + 4", 4 * kGiB + 4, 0},
      {"4 GiB + 200, a Ctrl-Z 22 bytes before its end", 4 * kGiB + 200, 22},
      {"4 GiB - 10, a Ctrl-Z reaching past 4 GiB", 4 * kGiB - 10, 100},
  };
  const std::string line = "    Selected Language #: 2\r\n";
  const std::string head = "Caller: TEST USER\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorRun run;
    run.sim.SetAttached(false);
    run.dir.Write("QUORVANE.MNU", "L1,0\r\nL2,0\r\n");
    WriteNodeFiles(run);
    const std::string log = run.dir / "NWORK/CALLERS.LOG";
    const int fd = ::open(log.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Extending the file this way leaves a hole that reads as zeros and takes up hardly any disk
    // space. Zeros are not Ctrl-Z, so the marks are those written below.
    if (::ftruncate(fd, c.size) != 0) {
      ::close(fd);
      GTEST_SKIP() << "no sparse files of this size here";
    }
    const char ctrlZ = 0x1A;
    if (c.ctrlZFromEnd) {
      ASSERT_EQ(::pwrite(fd, &ctrlZ, 1, c.size - c.ctrlZFromEnd), 1);
    }
    run.sim.TypeKeys("2\r", 5 * kSecond);
    EXPECT_EQ(run.Run({"door.cfg"}), 0);
    EXPECT_EQ(run.sim.reports(), std::vector<std::string>{"TEST USER: chose language 2"})
        << "the only word to the sysop is the normal end";

    // Without a mark this is the old end. With the mark 22 bytes before the end of 4 GiB + 200 it
    // is 4 GiB + 178, and the 28-byte line brings the size to 4 GiB + 206. With the mark 100 bytes
    // before the end the file has to become 72 bytes shorter.
    const int64_t start = c.size - c.ctrlZFromEnd;
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, start + static_cast<int64_t>(line.size()));
    std::string got(line.size(), '\0');
    // Reads just the place of the line, as loading the whole file would take gigabytes of memory.
    EXPECT_EQ(::pread(fd, got.data(), got.size(), start), static_cast<ssize_t>(got.size()));
    EXPECT_EQ(got, line);
    std::string first(head.size(), '\0');
    EXPECT_EQ(::pread(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    EXPECT_EQ(first, head) << "the log's first line is kept";
    ::close(fd);
  }
}

TEST_F(DoorRecordTest, PathsAreCutAt255Characters) {
  // A base of 244 characters (its DOOR.SYS path still fits): the record path
  // keeps "\NWORK\DOOR" of its tail, and the message, a text itself, keeps
  // its first 255 characters.
  std::string base = run.dir.path() + "/";
  while (base.size() < 244) base += "d";
  NodeFiles files;
  files.base = base;
  // doorSysAt is relative to the run's directory, so that directory and the slash after it are
  // taken off the base.
  files.doorSysAt = base.substr(run.dir.path().size() + 1) + "/DOOR.SYS";
  WriteNodeFiles(run, files);
  EXPECT_EQ(RunWith("1\r"), 1);
  // The tail "\NWORK\DOORS.TMP" has 16 characters and would make 260 with the base. Eleven of them
  // fit into 255, which leaves "\NWORK\DOOR".
  const std::string path = base + "\\NWORK\\DOOR";
  // The 17 characters of "File Not Found - " push the last 17 of the path out of the message.
  EXPECT_TRUE(Reported(("File Not Found - " + path).substr(0, 255))) << ReportsText();
}

}  // namespace
}  // namespace quorvane
