// Every example node under examples/bbs runs as its README says: the door reads
// the caller from the node's drop file, shows it on the status rows, talks to
// the caller on COM1 for a remote node, and stores a choice in the node's own
// NWORK files.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "host/sim/memory_line.h"
#include "support/door_run.h"

namespace quorvane {
namespace {

constexpr int64_t kSecond = host::SimulatedHost::kSecond;

struct ExampleNode {
  const char* kind;
  bool remote;
  const char* name;  // on the status row
  int level;
  const char* speed;  // the speed text of the status row
  int minutes;
  uint16_t divisor;  // the port's divisor latch (locked speed or the caller's)
};

const ExampleNode kNodes[] = {
    {"GAP", true, "Mara Quill", 20, "(28800)", 45, 3},  // locked at 38400
    {"GAP", false, "Sysop Example", 255, "(LOCAL)", 60, 0},
    {"PCB", true, "MARA QUILL", 20, "(19200)", 45, 6},
    {"PCB", false, "SYSOP EXAMPLE", 255, "(LOCAL)", 60, 0},
    {"SF", true, "Mara Quill", 20, "(19200)", 45, 6},
    {"SF", false, "Sysop Example", 255, "(LOCAL)", 60, 0},
    {"RBBS", true, "MARA QUILL", 20, "(19200)", 45, 6},
    {"RBBS", false, "SYSOP EXAMPLE", 255, "(LOCAL)", 60, 0},
    {"WC", true, "Mara Quill", 20, "(19200)", 45, 6},
    {"WC", false, "Sysop Example", 255, "(LOCAL)", 60, 0},
    {"TRIBBS", true, "Mara Quill", 20, "(19200)", 45, 6},
    {"TRIBBS", false, "Sysop Example", 255, "(LOCAL)", 60, 0},
    {"WWIV", true, "Mara Quill", 20, "(19200)", 45, 6},
    {"WWIV", false, "Sysop Example", 255, "(LOCAL)", 60, 0},
    {"DOOR32", true, "Mara Quill", 20, "(38400)", 45, 3},
    {"DOOR32", false, "Sysop Example", 255, "(LOCAL)", 60, 0},
};

void PrintTo(const ExampleNode& node, std::ostream* out) {
  *out << node.kind << (node.remote ? " remote" : " local");
}

std::string NodeName(const ::testing::TestParamInfo<ExampleNode>& info) {
  return std::string(info.param.kind) + (info.param.remote ? "Remote" : "Local");
}

class ExampleNodeTest : public ::testing::TestWithParam<ExampleNode> {};

TEST_P(ExampleNodeTest, RunsAsItsReadmeSays) {
  const ExampleNode& node = GetParam();
  testing::DoorRun run;
  std::filesystem::copy(std::string(QUORVANE_SOURCE_DIR) + "/examples", run.dir.path(),
                        std::filesystem::copy_options::recursive);
  const std::string folder = std::string("bbs/") + node.kind + (node.remote ? "/remote" : "/local");

  host::MemoryLine caller;
  if (node.remote) {
    run.sim.host().lines[0] = &caller;
    run.sim.OfferDescriptor(5, &caller);  // DOOR32.SYS hands over descriptor 5
    run.sim.At(5 * kSecond, [&] { caller.Inject("S"); });
    run.sim.At(6 * kSecond, [&] { caller.Inject("3\r"); });
  } else {
    run.sim.TypeKeys("S", 5 * kSecond);
    run.sim.TypeKeys("3\r", 6 * kSecond);
  }
  std::string statusRows;
  run.sim.At(2 * kSecond, [&] { statusRows = run.Row(24) + "\n" + run.Row(25); });

  const int exitCode = run.Run({folder + "/door.cfg"});
  ASSERT_EQ(exitCode, 0) << run.Text();

  const std::string name = node.name;
  EXPECT_NE(statusRows.find(" " + name + " "), std::string::npos) << statusRows;
  EXPECT_NE(statusRows.find("Security Level: " + std::to_string(node.level) + " "),
            std::string::npos)
      << statusRows;
  EXPECT_NE(statusRows.find(node.speed), std::string::npos) << statusRows;
  EXPECT_NE(statusRows.find("Time Left : " + std::to_string(node.minutes)), std::string::npos)
      << statusRows;

  const std::string record = run.dir.Read(folder + "/NWORK/DOORS.TMP");
  ASSERT_EQ(record.size(), 42u);
  EXPECT_EQ(record[10], 3);
  EXPECT_EQ(record[11], 0);
  const std::string log = run.dir.Read(folder + "/NWORK/CALLERS.LOG");
  EXPECT_EQ(log.substr(log.size() - 28), "    Selected Language #: 3\r\n");

  if (node.remote) {
    EXPECT_NE(caller.sent().find(" Quorvane 1.0\xE1"), std::string::npos);
    ASSERT_FALSE(caller.settingsHistory().empty());
    EXPECT_EQ(caller.settingsHistory().back().divisor, node.divisor);
  } else {
    EXPECT_TRUE(caller.sent().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleNodeTest, ::testing::ValuesIn(kNodes), NodeName);

}  // namespace
}  // namespace quorvane
