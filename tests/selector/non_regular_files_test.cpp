// Names that must be files: a FIFO or a device under the name of the
// configuration, the drop file, the menu or the door record takes the path of a
// file that cannot be opened, with its message, and nothing waits for a peer.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/door_run.h"
#include "support/node_files.h"

namespace quorvane {
namespace {

using testing::DoorRun;
using testing::WriteNodeFiles;
constexpr int64_t kSecond = host::SimulatedHost::kSecond;

enum class Kind { kFifo, kDevZero };

void ReplaceWith(DoorRun& run, const std::string& name, Kind kind) {
  const std::string path = run.dir / name;
  std::filesystem::remove(path);
  if (kind == Kind::kFifo)
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
  else
    std::filesystem::create_symlink("/dev/zero", path);
}

TEST(NonRegularFilesTest, AFifoOrADeviceIsAFileThatCannotBeOpened) {
  struct Case {
    const char* name;
    int exitCode;
    const char* message;  // the start of the report; the path follows where it has one
  };
  const Case cases[] = {
      {"door.cfg", 0, "\xE2\x96\xA0 ERROR: Unable to open file 'door.cfg'!"},
      {"DOOR.SYS", 0, "\xE2\x96\xA0 ERROR opening file:  "},
      {"QUORVANE.MNU", 1, "File Not Found - QUORVANE.MNU"},
      {"NWORK/DOORS.TMP", 1, "File Not Found - "},
  };
  for (const Kind kind : {Kind::kFifo, Kind::kDevZero}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (kind == Kind::kFifo ? " as a FIFO" : " as /dev/zero"));
      DoorRun run;
      run.sim.SetAttached(false);
      run.dir.Write("QUORVANE.MNU", "L1,0\r\n");
      WriteNodeFiles(run);
      const std::string record = run.dir.Read("NWORK/DOORS.TMP");
      ReplaceWith(run, c.name, kind);
      run.sim.TypeKeys("1\r", 5 * kSecond);
      EXPECT_EQ(run.Run({"door.cfg"}), c.exitCode);
      ASSERT_FALSE(run.sim.reports().empty());
      EXPECT_EQ(run.sim.reports()[0].rfind(c.message, 0), 0u) << run.sim.reports()[0];
      if (std::string(c.name) != "NWORK/DOORS.TMP") {
        EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP"), record);
      }
    }
  }
}

}  // namespace
}  // namespace quorvane
