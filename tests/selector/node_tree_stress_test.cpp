// 64 nodes choosing a language at the same moment: every choice leaves its
// whole line in the one callers log exactly once, and every node's record.

#include "support/node_tree_stress.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace quorvane {
namespace {

TEST(NodeTreeStressTest, SixtyFourNodesAppendOneWholeLineEach) {
  constexpr int kNodes = 64;
  testing::NodeTree tree(kNodes);
  const testing::NodeTreeRun run = tree.RunAll();
  for (int n = 1; n <= kNodes; ++n) EXPECT_EQ(run.exitCodes[n - 1], 0) << "node " << n;

  std::istringstream log(tree.Log());
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_EQ(line, "Callers log\r");
  std::map<std::string, int> seen;
  while (std::getline(log, line)) ++seen[line];
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kNodes)) << tree.Log();
  for (int n = 1; n <= kNodes; ++n) {
    EXPECT_EQ(seen["    Selected Language #: " + std::to_string(n) + "\r"], 1) << n;
    const std::string record = tree.DoorRecord(n);
    ASSERT_EQ(record.size(), 42u);
    EXPECT_EQ(static_cast<uint8_t>(record[10]), n);
    EXPECT_EQ(record[11], 0);
  }
  std::cout << "[          ] " << kNodes << " nodes in " << run.seconds * 1000 << " ms\n";
}

}  // namespace
}  // namespace quorvane
