/*
 * Runs the DOS process services (drives, current directory, environment and program execution)
 * against a simulated host and a real temporary directory tree. Drive calls go through interrupt
 * 0x21 as a DOS program makes them, while the rest call the process object directly; both reach
 * the same machine. Drive mappings are variables of the simulated host and take effect on the next
 * call, even when set after the machine was built. The working directory, however, is that of the
 * test process itself, so a change made through DOS shows up in Cwd() and has to be undone after
 * each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/sim/simulated_host.h"
#include "pc/machine.h"
#include "support/temp_dir.h"

namespace quorvane {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

std::string Cwd() {
  return std::filesystem::current_path().string();
}

class DosProcessTest : public ::testing::Test {
 protected:
  DosProcessTest() : inside(dir.path()) {
    dir.MakeDirectory("Doors/Lang");
    machine = std::make_unique<pc::Machine>(sim.host());
  }
  pc::DosProcess& dos() { return machine->pc().process(); }
  uint8_t CurrentDrive() {
    pc::Registers r;
    // Function 0x19 goes in the high byte of AX, and the answer comes back in AL counted from
    // zero: 0 is A:, 2 is C:.
    r.ax = 0x1900;
    machine->pc().Int(0x21, r);
    return r.al();
  }
  uint8_t SelectDrive(uint8_t drive) {
    // Function 0x0E takes the drive in DL, also counted from zero, and returns the number of
    // drives in AL whether or not the drive was accepted.
    pc::Registers r;
    r.ax = 0x0E00;
    r.set_dl(drive);
    machine->pc().Int(0x21, r);
    return r.al();
  }
  // This call numbers drives differently from the two above: 0 is the current drive and 1 is A:,
  // so D: is 4 here but 3 for SelectDrive. A failure comes back as text with its code, so a failed
  // comparison prints it.
  std::string Directory(uint8_t drive = 0) {
    char buffer[256];
    const pc::DosResult result = dos().GetCurrentDirectory(drive, buffer, sizeof(buffer));
    return result.ok() ? buffer : "error " + std::to_string(result.ax);
  }

  // The order of declaration is needed: dir before inside, which enters it, and sim before
  // machine, which is built from its host. The machine is also the first to be destroyed.
  host::SimulatedHost sim;
  TempDir dir;
  ScopedCurrentDirectory inside;
  std::unique_ptr<pc::Machine> machine;
};

TEST_F(DosProcessTest, WithoutMappingsEveryDriveIsTheRootAndCIsCurrent) {
  EXPECT_EQ(CurrentDrive(), 2);
  // DOS reports the directory without drive or leading separator, so /tmp/x is expected as tmp\x.
  std::string expected = dir.path().substr(1);
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(Directory(), expected);
  EXPECT_EQ(Directory(3), expected);  // C: named explicitly
}

TEST_F(DosProcessTest, TheDeepestMappedDriveHoldingTheDirectoryIsCurrent) {
  sim.SetEnv("QUORVANE_DRIVE_D", dir.path());
  sim.SetEnv("QUORVANE_DRIVE_E", dir / "Doors");
  // D: is the temporary directory and E: its Doors subdirectory. At first only D: and the drives
  // at / hold the working directory, and D: is deeper. Inside Doors/Lang, E: holds it too and is
  // deeper still, so the current drive becomes 4 and the path shrinks to Lang.
  EXPECT_EQ(CurrentDrive(), 3);
  EXPECT_EQ(Directory(), "");
  ASSERT_TRUE(dos().ChangeDirectory("doors\\lang").ok());
  EXPECT_EQ(Cwd(), dir / "Doors/Lang");
  EXPECT_EQ(CurrentDrive(), 4);
  EXPECT_EQ(Directory(), "Lang");
  EXPECT_EQ(Directory(4), "Doors\\Lang");                         // D: sees it too
  EXPECT_EQ(Directory(7).substr(0, 1), dir.path().substr(1, 1));  // G: is / and holds it too
}

TEST_F(DosProcessTest, SelectingADriveEntersItUnlessTheDirectoryIsAlreadyOnIt) {
  sim.SetEnv("QUORVANE_DRIVE_D", dir / "Doors");
  // The working directory is outside Doors at this point, so selecting D: has to move into the
  // root of the mapping.
  EXPECT_EQ(SelectDrive(3), 26);  // the number of drives
  EXPECT_EQ(Cwd(), dir / "Doors");
  EXPECT_EQ(CurrentDrive(), 3);
  // C: (/) also holds this directory: selecting it keeps the directory, and
  // among drives of equal depth the selected one is current.
  sim.SetEnv("QUORVANE_DRIVE_C", dir / "Doors");
  SelectDrive(2);
  EXPECT_EQ(Cwd(), dir / "Doors");
  EXPECT_EQ(CurrentDrive(), 2);
  SelectDrive(3);
  EXPECT_EQ(CurrentDrive(), 3);
  // Past Z: nothing changes.
  EXPECT_EQ(SelectDrive(40), 26);
  EXPECT_EQ(CurrentDrive(), 3);
}

TEST_F(DosProcessTest, ChangeDirectoryTakesDosPathsAndRefusesWhatIsNoDirectory) {
  sim.SetEnv("QUORVANE_DRIVE_D", dir.path());
  dir.Write("Doors/FILE.TXT", "x");
  struct Case {
    const char* path;
    bool ok;
    std::string cwd;
  };
  const Case cases[] = {
      {"D:\\DOORS\\LANG", true, dir / "Doors/Lang"},
      {"..", true, dir / "Doors"},
      {"\\", true, dir.path()},  // the root of the current drive, D:
      {"D:\\NOWHERE", false, dir.path()},
      {"D:\\DOORS\\FILE.TXT", false, dir.path()},
      {"D:\\DOORS\\NOWHERE\\DEEPER", false, dir.path()},
      {"doors", true, dir / "Doors"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const pc::DosResult result = dos().ChangeDirectory(c.path);
    EXPECT_EQ(result.ok(), c.ok);
    // A success clears AX. A missing name and a name that is a file give the same error, path not
    // found.
    EXPECT_EQ(result.ax, c.ok ? 0 : pc::dos_error::kPathNotFound);
    EXPECT_EQ(Cwd(), c.cwd);
  }
}

TEST_F(DosProcessTest, GetCurrentDirectoryChecksTheDriveAndTheRoom) {
  char small[4];
  const pc::DosResult tooSmall = dos().GetCurrentDirectory(0, small, sizeof(small));
  EXPECT_TRUE(tooSmall.carry);
  EXPECT_EQ(tooSmall.ax, pc::dos_error::kPathNotFound);
  char buffer[256];
  // Drive 26 is Z: in this numbering, so 27 is the first that doesn't exist. It has an error code
  // of its own, unlike the buffer that was too small.
  const pc::DosResult badDrive = dos().GetCurrentDirectory(27, buffer, sizeof(buffer));
  EXPECT_TRUE(badDrive.carry);
  EXPECT_EQ(badDrive.ax, pc::dos_error::kInvalidDrive);
}

TEST_F(DosProcessTest, ComspecIsTheHostsCommandProcessor) {
  // With neither variable set the answer is /bin/sh; SHELL replaces that, and COMSPEC goes before
  // SHELL. PROMPT has no such fallback and gives a null pointer until it is set.
  EXPECT_STREQ(dos().GetEnvironment("COMSPEC"), "/bin/sh");
  sim.SetEnv("SHELL", "/bin/bash");
  EXPECT_STREQ(dos().GetEnvironment("COMSPEC"), "/bin/bash");
  sim.SetEnv("COMSPEC", "/usr/local/bin/sysop-shell");
  EXPECT_STREQ(dos().GetEnvironment("COMSPEC"), "/usr/local/bin/sysop-shell");
  sim.SetEnv("COMSPEC", "");
  EXPECT_STREQ(dos().GetEnvironment("COMSPEC"), "/bin/bash");
  EXPECT_EQ(dos().GetEnvironment("PROMPT"), nullptr);
  sim.SetEnv("PROMPT", "$p$g");
  EXPECT_STREQ(dos().GetEnvironment("PROMPT"), "$p$g");
}

TEST_F(DosProcessTest, ExecRunsTheProgramOnTheHandedBackTerminal) {
  std::string ran;
  // Stands in for running the program: it notes what was asked for, and its return value says
  // whether the program could be started.
  sim.onRunProgram = [&](const char* program) {
    ran = program;
    return true;
  };
  EXPECT_TRUE(dos().Exec("/bin/sh").ok());
  EXPECT_EQ(ran, "/bin/sh");
  EXPECT_EQ(sim.suspends(), 1);
  EXPECT_EQ(sim.resumes(), 1);

  // The counters aren't reset between the two runs, so 2 resumes below means one more for the
  // failed start.
  sim.onRunProgram = [](const char*) { return false; };
  const pc::DosResult failed = dos().Exec("/no/such/shell");
  EXPECT_TRUE(failed.carry);
  EXPECT_EQ(failed.ax, pc::dos_error::kFileNotFound);
  EXPECT_EQ(sim.resumes(), 2);  // the terminal comes back all the same
}

}  // namespace
}  // namespace quorvane
