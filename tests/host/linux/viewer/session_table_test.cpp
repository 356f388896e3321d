#include "host/linux/viewer/session_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace quorvane::host::viewer {
namespace {

SessionAnswer Answered(int pid, const char* caller, const char* line, int on, int left, int waiting,
                       const char* charset = "CP437") {
  SessionAnswer answer;
  answer.pid = pid;
  answer.kind = SessionAnswer::Kind::kInfo;
  answer.info.pid = pid;
  std::strcpy(answer.info.caller, caller);
  std::strcpy(answer.info.bbs, "GAP");
  std::strcpy(answer.info.line, line);
  std::strcpy(answer.info.charset, charset);
  answer.info.minutesOn = on;
  answer.info.minutesLeft = left;
  answer.info.secondsWaiting = waiting;
  return answer;
}

SessionAnswer Refused(int pid, const char* problem) {
  SessionAnswer refused;
  refused.pid = pid;
  refused.kind = SessionAnswer::Kind::kRefused;
  refused.problem = problem;
  return refused;
}

// Columns a terminal gives each row of the table.
std::vector<std::size_t> RowWidths(const std::string& table) {
  std::vector<std::size_t> widths;
  std::istringstream rows(table);
  for (std::string row; std::getline(rows, row);) {
    std::size_t columns = 0;
    for (const char c : row) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    widths.push_back(columns);
  }
  return widths;
}

// Columns line up by characters, not bytes (a caller's name in UTF-8), numbers
// to the right; a door that refused or did not answer gets its note instead,
// in the door's own words, and one that waits for its caller says so.
TEST(SessionTableTest, ColumnsLineUpAndNotesRunOn) {
  SessionAnswer silent;
  silent.pid = 123456;
  SessionAnswer waiting = Answered(5150, "Mara Quill", "COM1 tcp-listen:127.0.0.1:2323", 0, 0, 0);
  std::strcpy(waiting.info.state, "waiting for a caller on 127.0.0.1:2323");
  const std::vector<SessionAnswer> sessions = {
      Answered(4242, "G\xC3\xBCl Yilmaz", "telnet 203.0.113.5:51234", 3, 57, 65),
      Answered(99, "Mara Quill", "local", 120, 0, 3725),
      Refused(7, "refused: this door belongs to another user"), silent, waiting};
  EXPECT_EQ(SessionTable(sessions, 80),
            "   PID  CALLER      BBS  LINE                        ON  LEFT   IDLE  CHARSET\n"
            "  4242  G\xC3\xBCl Yilmaz  GAP  telnet 203.0.113.5:51234    3m   57m   1:05  CP437\n"
            "    99  Mara Quill  GAP  local                     120m    0m  62:05  CP437\n"
            "     7  (refused: this door belongs to another user)\n"
            "123456  (no answer)\n"
            "  5150  Mara Quill  GAP  waiting for a caller on 127.0.0.1:2323\n");
}

// Every row of the table fits an 80-column terminal: what does not fit loses
// its end from the widest of the caller, the line and the character set.
TEST(SessionTableTest, FitsEightyColumns) {
  const struct {
    const char* what;
    SessionAnswer session;
    const char* row;  // as printed, header width aside
  } cases[] = {
      {"a telnet caller with a seven-digit process id",
       Answered(4194303, "Mara Quill", "telnet 203.0.113.255:65535", 999, 999, 179), nullptr},
      {"a character set with its reason",
       Answered(4242, "Mara Quill", "telnet 203.0.113.5:51234", 3, 57, 65,
                "UTF-8 (told by telnet: CHARSET UTF-8)"),
       "4242  Mara Quill  GAP  telnet 203.0.113.5:51234  3m   57m  1:05  UTF-8 (told "
       "by\xE2\x80\xA6"},
      {"a long name, a long line and a long reason",
       Answered(4194303, "Alexandria Wolfeschlegelsteinhausen",
                "telnet [2001:db8:85a3::8a2e:370:7334]:51234", 120, 45, 179,
                "CP437 (probe: no answer within 300 ms)"),
       nullptr},
  };
  for (const auto& c : cases) {
    const std::string table = SessionTable({c.session}, 80);
    for (const std::size_t width : RowWidths(table)) {
      EXPECT_LE(width, 80u) << c.what << "\n" << table;
    }
    if (c.row) {
      EXPECT_NE(table.find(c.row), std::string::npos) << c.what << "\n" << table;
    }
  }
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
