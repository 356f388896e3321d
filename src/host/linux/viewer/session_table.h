#pragma once
// Pure: the table `quorvane list` prints, one row per door session, from the
// facts each door gave when asked (the console protocol's INFO).

#include <cstddef>
#include <string>
#include <vector>

#include "host/sysop_protocol/console_protocol.h"

namespace quorvane::host::viewer {

struct SessionAnswer {
  enum class Kind { kInfo, kRefused, kNoAnswer };
  int pid = 0;
  Kind kind = Kind::kNoAnswer;
  console_protocol::SessionInfo info;  // for kInfo
  std::string problem;                 // the door's refusal, for kRefused
};

// The header and one row per session, columns as wide as their widest entry
// as long as the table fits into `columns`; beyond that the caller, the line
// and the character set lose their ends, widest first. A row's note (a
// refusal, what a session that has not begun waits for) runs on uncut.
std::string SessionTable(const std::vector<SessionAnswer>& sessions, std::size_t columns);

// "12:05": minutes and seconds of a wait.
std::string WaitText(int seconds);

}  // namespace quorvane::host::viewer
