// CALLINFO.BBS as a BBS writes it for a caller on its line at a rate past the
// speed-code table (6 for 38400, 7 for any rate without a code): a remote
// session on the file's COM port, with one note to the sysop of the code read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/drop_file_text.h"
#include "support/remote_run.h"

namespace quorvane {
namespace {

using testing::TextLines;

std::string Callinfo(const std::string& code) {
  std::vector<std::string> lines(35, "0");
  lines[0] = "MARA QUILL";
  lines[1] = code;
  lines[2] = "LISBON";
  lines[3] = "20";
  lines[4] = "45";
  lines[5] = "COLOR";
  lines[27] = "REMOTE";
  lines[28] = "COM1";
  return TextLines(lines);
}

TEST(CallinfoPastTableTest, ACodePastTheTableIsARemoteCallerOnItsPort) {
  const struct {
    const char* code;
    int32_t speed;  // 0: the session is local
  } cases[] = {{"6", 38400}, {"7", 115200}, {"5", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("code ") + c.code);
    testing::RemoteRun run;
    run.sim.SetStandardErrorIsTerminal(false);  // the BBS's log
    run.dir.Write("door.cfg", testing::DoorConfig("WC", run.dir.path()));
    run.dir.Write("CALLINFO.BBS", Callinfo(c.code));
    run.dir.Write("QUORVANE.MNU", "English,0\r\nDeutsch,0\r\n");
    if (c.speed != 0) {
      run.sim.At(5 * host::SimulatedHost::kSecond, [&run] { run.line.Inject("2\r"); });
    } else {
      run.sim.TypeKeys("2\r", 5 * host::SimulatedHost::kSecond);
    }
    EXPECT_EQ(run.Run(), 0) << run.Text();
    EXPECT_EQ(run.dir.Read("NWORK/DOORS.TMP")[10], 2);
    const std::vector<std::string>& reports = run.sim.reports();
    const std::string note = std::string("CALLINFO.BBS speed code ") + c.code +
                             " is past the table: a remote caller at " + std::to_string(c.speed);
    if (c.speed != 0) {
      EXPECT_NE(run.line.sent().find("Deutsch"), std::string::npos) << "the caller sees the menu";
      EXPECT_EQ(std::count(reports.begin(), reports.end(), note), 1);
      EXPECT_EQ(reports.back(), "MARA QUILL: chose language 2");
    } else {
      EXPECT_EQ(run.line.sent(), "") << "a local session sends the line nothing";
      EXPECT_EQ(reports, std::vector<std::string>{"MARA QUILL: chose language 2"});
    }
  }
}

}  // namespace
}  // namespace quorvane
