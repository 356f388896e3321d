#pragma once
// A screen as text for assertions: rows 1..lastRow, trailing blanks dropped,
// each ended by a newline.

#include <string>

namespace quorvane::testing {

// `rowOf(row)` gives one 1-based row as bytes.
template <typename RowOf>
std::string RowsAsText(const RowOf& rowOf, int lastRow = 25) {
  std::string text;
  for (int row = 1; row <= lastRow; ++row) {
    std::string line = rowOf(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line;
    text += '\n';
  }
  return text;
}

}  // namespace quorvane::testing
