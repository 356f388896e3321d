#include "host/linux/viewer/session_table.h"

#include <algorithm>
#include <cstdio>

namespace quorvane::host::viewer {
namespace {

constexpr int kFields = 8;
using Row = std::vector<std::string>;

// Columns a terminal gives the text, one per character: names and lines of
// wide East Asian characters are rare enough in a BBS to pass over.
std::size_t Columns(const std::string& text) {
  std::size_t columns = 0;
  for (const char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}

Row RowOf(const SessionAnswer& session) {
  Row row{std::to_string(session.pid)};
  const console_protocol::SessionInfo& info = session.info;
  switch (session.kind) {
    case SessionAnswer::Kind::kInfo:
      row.insert(
          row.end(),
          {info.caller, info.bbs, info.line, std::to_string(info.minutesOn) + " min",
           std::to_string(info.minutesLeft) + " min", WaitText(info.secondsWaiting), info.charset});
      break;
    case SessionAnswer::Kind::kRefused:
      row.push_back("(refused: " + session.problem + ")");
      break;
    case SessionAnswer::Kind::kNoAnswer:
      row.push_back("(no answer)");
      break;
  }
  return row;
}

}  // namespace

std::string WaitText(int seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof(text), "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

std::string SessionTable(const std::vector<SessionAnswer>& sessions) {
  std::vector<Row> rows{{"PID", "CALLER", "BBS", "LINE", "ON", "LEFT", "WAITING", "CHARSET"}};
  for (const SessionAnswer& session : sessions) rows.push_back(RowOf(session));
  std::size_t widths[kFields] = {};
  // A note runs on to the end of its row: only its process id has a column.
  for (const Row& row : rows)
    for (std::size_t field = 0; field < (row.size() < kFields ? 1 : kFields); ++field)
      widths[field] = std::max(widths[field], Columns(row[field]));
  // Numbers to the right, text to the left.
  constexpr bool kRight[kFields] = {true, false, false, false, true, true, true, false};
  std::string table;
  for (const Row& row : rows) {
    std::string text;
    for (std::size_t field = 0; field < row.size(); ++field) {
      const std::string pad(widths[field] - std::min(widths[field], Columns(row[field])), ' ');
      if (field > 0) text += "  ";
      text += kRight[field] ? pad + row[field] : row[field] + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    table += text + '\n';
  }
  return table;
}

}  // namespace quorvane::host::viewer
