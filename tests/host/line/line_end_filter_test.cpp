#include "host/line/line_end_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::host {
namespace {

// Each piece filtered in turn, as separate reads would bring them.
std::string Filtered(const std::vector<std::string>& pieces) {
  LineEndFilter filter;
  std::string out;
  for (std::string piece : pieces) {
    const std::size_t kept = filter.Filter(reinterpret_cast<uint8_t*>(piece.data()), piece.size());
    out += piece.substr(0, kept);
  }
  return out;
}

TEST(LineEndFilterTest, EnterIsOneCrWhateverTheTerminalSends) {
  using namespace std::string_literals;
  const struct {
    std::vector<std::string> pieces;
    std::string expected;
  } cases[] = {
      {{"2\r"}, "2\r"},       {{"2\r\n"}, "2\r"},       {{"2\r\0"s}, "2\r"},
      {{"2\r", "\n"}, "2\r"}, {{"2\r", "\0"s}, "2\r"},  {{"\r\n\r\n"}, "\r\r"},
      {{"\r\r\n"}, "\r\r"},   {{"\r\n\n"}, "\r\n"},      // only the byte right after the CR
      {{"\r\0\0"s}, "\r\0"s},                            // likewise
      {{"\n2\0"s}, "\n2\0"s},                            // LF and NUL on their own are keys
      {{"\rx\n"}, "\rx\n"},   {{"\r", "", "\n"}, "\r"},  // an empty read keeps the state
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& piece : c.pieces) shown += "[" + piece + "]";
    EXPECT_EQ(Filtered(c.pieces), c.expected) << shown;
  }
}

}  // namespace
}  // namespace quorvane::host
