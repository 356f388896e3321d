#include "host/linux/viewer/session_table.h"

#include <algorithm>
#include <cstdio>

namespace quorvane::host::viewer {
namespace {

constexpr int kFields = 8;
using Row = std::vector<std::string>;

constexpr const char* kHeader[kFields] = {"PID", "CALLER", "BBS",  "LINE",
                                          "ON",  "LEFT",   "IDLE", "CHARSET"};
// Numbers to the right, text to the left.
constexpr bool kRight[kFields] = {true, false, false, false, true, true, true, false};
// The text a row too wide for the terminal may lose the end of.
constexpr bool kCuttable[kFields] = {false, true, false, true, false, false, false, true};
constexpr int kCharset = 7;
constexpr std::size_t kGap = 2;
constexpr const char* kCutMark = "\u2026";

bool StartsCharacter(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Columns a terminal gives the text, one per character: names and lines of
// wide East Asian characters are rare enough in a BBS to pass over.
std::size_t Columns(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), StartsCharacter));
}

// `text` in at most `width` columns: the first characters and the cut mark.
std::string Cut(const std::string& text, std::size_t width) {
  if (Columns(text) <= width) return text;
  if (width == 0) return {};
  std::size_t kept = 0;
  std::size_t end = 0;
  while (end < text.size() && (kept < width - 1 || !StartsCharacter(text[end]))) {
    kept += StartsCharacter(text[end]);
    ++end;
  }
  return text.substr(0, end) + kCutMark;
}

Row RowOf(const SessionAnswer& session) {
  Row row{std::to_string(session.pid)};
  const console_protocol::SessionInfo& info = session.info;
  switch (session.kind) {
    case SessionAnswer::Kind::kInfo:
      // A session that has not begun has no times yet: what it waits for instead.
      if (info.state[0]) {
        row.insert(row.end(), {info.caller, info.bbs, info.state});
        break;
      }
      row.insert(row.end(), {info.caller, info.bbs, info.line, std::to_string(info.minutesOn) + "m",
                             std::to_string(info.minutesLeft) + "m", WaitText(info.secondsWaiting),
                             info.charset});
      break;
    case SessionAnswer::Kind::kRefused:
      // The door's own words ("refused: too many viewers on this door").
      row.push_back("(" + session.problem + ")");
      break;
    case SessionAnswer::Kind::kNoAnswer:
      row.push_back("(no answer)");
      break;
  }
  return row;
}

std::size_t Width(const std::size_t (&widths)[kFields]) {
  std::size_t total = 0;
  for (const std::size_t width : widths) total += width;
  return total + kGap * (kFields - 1);
}

// Narrows the text columns until the table fits: first the character set's
// reason (the set's name stays), then the widest of the caller and the line,
// never below their headers.
void FitInto(std::size_t columns, std::size_t (&widths)[kFields]) {
  constexpr std::size_t kCharsetName = 7;  // "UTF-8 …"
  while (Width(widths) > columns && widths[kCharset] > kCharsetName) --widths[kCharset];
  while (Width(widths) > columns) {
    int widest = -1;
    for (int field = 0; field < kFields; ++field) {
      if (kCuttable[field] && field != kCharset && widths[field] > Columns(kHeader[field]) &&
          (widest < 0 || widths[field] > widths[widest]))
        widest = field;
    }
    if (widest < 0) return;
    --widths[widest];
  }
}

}  // namespace

std::string WaitText(int seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof(text), "%d:%02d", seconds / 60, seconds % 60);
  return text;
}

std::string SessionTable(const std::vector<SessionAnswer>& sessions, std::size_t columns) {
  std::vector<Row> rows{Row(std::begin(kHeader), std::end(kHeader))};
  for (const SessionAnswer& session : sessions) rows.push_back(RowOf(session));
  std::size_t widths[kFields] = {};
  // A note runs on to the end of its row: only the fields before it have columns.
  for (const Row& row : rows) {
    const std::size_t aligned = row.size() < kFields ? row.size() - 1 : kFields;
    for (std::size_t field = 0; field < aligned; ++field)
      widths[field] = std::max(widths[field], Columns(row[field]));
  }
  FitInto(columns, widths);
  std::string table;
  for (const Row& row : rows) {
    std::string text;
    for (std::size_t field = 0; field < row.size(); ++field) {
      const bool note = row.size() < kFields && field + 1 == row.size();
      const std::string cell = note ? row[field] : Cut(row[field], widths[field]);
      const std::string pad(note ? 0 : widths[field] - Columns(cell), ' ');
      if (field > 0) text += std::string(kGap, ' ');
      text += kRight[field] && !note ? pad + cell : cell + pad;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    table += text + '\n';
  }
  return table;
}

}  // namespace quorvane::host::viewer
