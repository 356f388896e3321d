/*
 * Builds session answers by hand and checks the text table made from them, together with the
 * minutes and seconds of its waiting column.
 */
#include "host/linux/viewer/session_table.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorvane::host::viewer {
namespace {

// The strings are copied into fixed arrays of the info record, so each must fit with its
// terminator. The character set is left at its default, which the table shows as CP437.
SessionAnswer Answered(int pid, const char* caller, const char* line, int on, int left,
                       int waiting) {
  SessionAnswer answer;
  answer.pid = pid;
  answer.kind = SessionAnswer::Kind::kInfo;
  answer.info.pid = pid;
  std::strcpy(answer.info.caller, caller);
  std::strcpy(answer.info.bbs, "GAP");
  std::strcpy(answer.info.line, line);
  answer.info.minutesOn = on;
  answer.info.minutesLeft = left;
  answer.info.secondsWaiting = waiting;
  return answer;
}

// Columns line up by characters, not bytes (a caller's name in UTF-8), numbers
// to the right; a door that refused or did not answer gets its note instead.
TEST(SessionTableTest, ColumnsLineUpAndNotesRunOn) {
  SessionAnswer refused;
  refused.pid = 7;
  refused.kind = SessionAnswer::Kind::kRefused;
  refused.problem = "another user";
  // Only the pid is set: an answer left at its defaults is what reads as "(no answer)".
  SessionAnswer silent;
  silent.pid = 123456;
  const std::vector<SessionAnswer> sessions = {
      Answered(4242, "G\xC3\xBCl Yilmaz", "telnet 203.0.113.5:51234", 3, 57, 65),
      Answered(99, "Mara Quill", "local", 120, 0, 3725), refused, silent};
  // Both callers are 10 characters wide although the first takes 11 bytes.
  EXPECT_EQ(
      SessionTable(sessions),
      "   PID  CALLER      BBS  LINE                           ON    LEFT  WAITING  CHARSET\n"
      "  4242  G\xC3\xBCl Yilmaz  GAP  telnet 203.0.113.5:51234    3 min  57 min     1:05  CP437\n"
      "    99  Mara Quill  GAP  local                     120 min   0 min    62:05  CP437\n"
      "     7  (refused: another user)\n"
      "123456  (no answer)\n");
}

// Minutes are not carried into hours, so 3725 seconds is 62:05 in the table above. A negative wait
// counts as zero.
TEST(SessionTableTest, WaitsAsMinutesAndSeconds) {
  const struct {
    int seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {9, "0:09"}, {60, "1:00"}, {3599, "59:59"}, {-5, "0:00"}};
  for (const auto& c : cases) EXPECT_EQ(WaitText(c.seconds), c.text) << c.seconds;
}

}  // namespace
}  // namespace quorvane::host::viewer
