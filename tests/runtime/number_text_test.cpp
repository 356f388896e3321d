// Number tokens as the door's files and its callers write them.

#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quorvane {
namespace {

TEST(NumberTextTest, TokensAndTheirValues) {
  struct Case {
    const char* token;
    bool ok;
    int32_t value;
  };
  // Hex may fill all 32 bits, so $FFFFFFFF is -1, while decimal must fit the signed range. Leading
  // zeros are not counted: $0100000000 still has nine digits left and fails.
  const Case cases[] = {
      {"10", true, 10},
      {"+10", true, 10},
      {"-10", true, -10},
      {"$0A", true, 10},
      {"$00000000A", true, 10},  // leading zeros beyond eight digits
      {"$000000000000000000000000FFFFFFFF", true, -1},
      {"$FFFFFFFF", true, -1},
      {"$100000000", false, 0},  // nine significant digits
      {"$0100000000", false, 0},
      {"-$0000000001", true, -1},
      {"0000000000002147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483648", true, INT32_MIN},
      {"$", false, 0},
      {"$G", false, 0},
      {"", false, 0},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // Starts at a value no case expects, so the failing cases prove that the parser stores 0
    // rather than leaving the variable alone.
    int32_t value = 99;
    EXPECT_EQ(
        ParseNumberToken(reinterpret_cast<const uint8_t*>(c.token), std::strlen(c.token), value),
        c.ok);
    EXPECT_EQ(value, c.value);
  }
}

TEST(NumberTextTest, NumberValueSkipsLeadingBlanksOnly) {
  EXPECT_EQ(NumberValue("  $00000000A"), 10);
  // The trailing blank spoils the whole token, and with no error flag the result is 0, not 10.
  EXPECT_EQ(NumberValue("10 "), 0);
  EXPECT_EQ(NumberValue(""), 0);
}

}  // namespace
}  // namespace quorvane
