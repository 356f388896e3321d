/*
 * Feeds a TelnetFilter raw wire bytes and checks the data it lets through, the replies it queues
 * for the client and the option state it reports. In returns the data of one Input call, and
 * Replies takes the queued replies and clears them, so the next check sees only what came later.
 * The filter carries state from call to call, such as half a command, a CR just seen or an option
 * already on. Tests therefore reuse one filter where that memory matters and make a new one for
 * each case where it would disturb.
 */
#include "host/line/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::host {
namespace {

constexpr char kIac = '\xFF';
constexpr char kSb = '\xFA';
constexpr char kSe = '\xF0';
constexpr char kWill = '\xFB';
constexpr char kWont = '\xFC';
constexpr char kDo = '\xFD';
constexpr char kDont = '\xFE';

// Gives Input an output buffer as large as the wire, so Input may not yield more bytes than it
// takes. The string is then cut to the count returned.
std::string In(TelnetFilter& filter, const std::string& wire) {
  std::string data(wire.size(), '\0');
  const std::size_t n = filter.Input(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(),
                                     reinterpret_cast<uint8_t*>(data.data()));
  data.resize(n);
  return data;
}

// The copy goes by size, not up to a NUL, because a reply about option 0 holds a zero byte. It has
// to be made before ClearReplies.
std::string Replies(TelnetFilter& filter) {
  std::string replies(reinterpret_cast<const char*>(filter.replies()), filter.replySize());
  filter.ClearReplies();
  return replies;
}

// The brace list keeps option 0 as a real byte: Command(kDo, 0) is FF FD 00, three bytes long.
std::string Command(char command, int option) {
  return std::string{kIac, command, static_cast<char>(option)};
}

TEST(TelnetFilterTest, OpeningOffersEchoGoAheadAndBinary) {
  TelnetFilter filter;
  uint8_t out[TelnetFilter::kOpeningSize];
  ASSERT_EQ(filter.Opening(out), TelnetFilter::kOpeningSize);
  // Five commands of three bytes are 15, and comparing sizeof(out) bytes ties kOpeningSize to
  // that. Option 1 is echo, 3 is suppress go-ahead and 0 is binary. Echo is offered but not asked
  // of the client.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof(out)),
            Command(kWill, 1) + Command(kWill, 3) + Command(kDo, 3) + Command(kWill, 0) +
                Command(kDo, 0));
}

TEST(TelnetFilterTest, EveryByteValueGetsThrough) {
  for (int value = 0; value < 256; ++value) {
    TelnetFilter filter;
    const char byte = static_cast<char>(value);
    // 0xFF starts a command, so as data it travels doubled. Each other value travels as itself.
    const std::string wire = value == 0xFF ? std::string{kIac, kIac} : std::string{byte};
    // The trailing z shows that the filter is back in plain data after the byte, also after a CR.
    EXPECT_EQ(In(filter, wire + "z"), std::string{byte} + "z") << value;
    uint8_t out[2];
    const std::size_t n = TelnetFilter::EscapeOutput(static_cast<uint8_t>(value), out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), wire) << value;
  }
}

TEST(TelnetFilterTest, CommandsAndSubnegotiationsAreTakenOut) {
  // The wires are joined from pieces because a hex escape runs on: in one literal, F1 followed by
  // b would be read as a single longer number. Inside a subnegotiation a doubled IAC is part of
  // its body, so only IAC SE ends it.
  const struct {
    std::string wire;
    std::string data;
  } cases[] = {
      {std::string("a") + kIac + '\xF1' + "b" + kIac + '\xF9' + "c", "abc"},  // NOP, GA
      {std::string("x") + kIac + kSb + '\x18' + '\x00' + "VT100" + kIac + kSe + "y", "xy"},
      {std::string("x") + kIac + kSb + '\x1F' + kIac + kIac + '\x00' + kIac + kSe + "y", "xy"},
      {std::string("x") + kIac + kSe + "y", "xy"},     // a stray SE
      {std::string("1") + kIac + '\xF6' + "2", "12"},  // AYT
  };
  for (const auto& c : cases) {
    TelnetFilter whole;
    EXPECT_EQ(In(whole, c.wire), c.data);
    // Cut anywhere, the pieces give the same data.
    for (std::size_t cut = 1; cut < c.wire.size(); ++cut) {
      TelnetFilter split;
      std::string data = In(split, c.wire.substr(0, cut));
      // The second piece goes to the same filter, which must remember where it stood. In the last
      // wire, cut 2 falls between IAC and its command byte.
      data += In(split, c.wire.substr(cut));
      EXPECT_EQ(data, c.data) << "cut at " << cut;
    }
  }
}

TEST(TelnetFilterTest, TruncatedIacWaitsForTheRest) {
  TelnetFilter filter;
  EXPECT_EQ(In(filter, std::string("a") + kIac), "a");
  EXPECT_EQ(In(filter, std::string{kDo}), "");
  // The option byte completes a DO 6 spread over three calls; b is data again, and the refusal
  // proves that the pieces were joined.
  EXPECT_EQ(In(filter, std::string("\x06") + "b"), "b");
  EXPECT_EQ(Replies(filter), Command(kWont, 6));
}

TEST(TelnetFilterTest, EndlessSubnegotiationIsSkippedInBoundedMemory) {
  TelnetFilter filter;
  EXPECT_EQ(In(filter, std::string{kIac, kSb, '\x18'}), "");
  const std::string block(64 * 1024, 'q');
  // 64 blocks of 64 KiB make 4 MiB without an IAC SE, and none of it may come out as data.
  for (int i = 0; i < 64; ++i) ASSERT_EQ(In(filter, block), "");
  EXPECT_EQ(filter.replySize(), 0u);
  EXPECT_EQ(In(filter, std::string{kIac, kSe} + "ok"), "ok");
}

TEST(TelnetFilterTest, ClientLineEndsBecomeOneCr) {
  // CR LF and CR NUL shrink to CR, while a lone LF stays. The CR goes out at once, since the next
  // byte may be long in coming. A command between CR and LF does not part the pair, and a data
  // byte after CR is kept.
  const struct {
    std::string wire;
    std::string data;
  } cases[] = {{"1\r\n", "1\r"},     {std::string("1\r") + '\0', "1\r"},
               {"1\r", "1\r"},       {"\r\r\n", "\r\r"},
               {"a\nb", "a\nb"},     {std::string("\r") + kIac + kIac, "\r\xFF"},
               {"\r\n\r\n", "\r\r"}, {std::string("\r") + kIac + '\xF1' + "\n", "\r"}};
  for (const auto& c : cases) {
    TelnetFilter filter;
    EXPECT_EQ(In(filter, c.wire), c.data);
    // Here the LF or NUL comes in a later call than its CR, so the filter itself has to remember
    // the CR.
    TelnetFilter bytewise;
    std::string data;
    for (const char byte : c.wire) data += In(bytewise, std::string{byte});
    EXPECT_EQ(data, c.data) << "byte by byte";
  }
}

TEST(TelnetFilterTest, Negotiation) {
  // Opening is not called, yet the filter counts its offers as pending from the start: DO 1 gets
  // no reply. A request for an unsupported option is refused, and a refusal of something not in
  // use gets silence.
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {Command(kDo, 1), ""},  // our own offer accepted
      {Command(kDo, 3), ""},
      {Command(kWill, 0), ""},                   // our request granted
      {Command(kDo, 6), Command(kWont, 6)},      // timing mark: not ours
      {Command(kWill, 1), Command(kDont, 1)},    // the client must not echo too
      {Command(kWill, 31), Command(kDont, 31)},  // window size: not needed
      {Command(kDont, 1), ""},                   // refusal of a pending offer
      {Command(kWont, 3), ""},
      {Command(kDont, 6), ""},
      {Command(kWont, 24), ""},
  };
  for (const auto& c : cases) {
    TelnetFilter filter;
    EXPECT_EQ(In(filter, c.request), "");
    EXPECT_EQ(Replies(filter), c.reply);
  }
}

TEST(TelnetFilterTest, OptionsChangeOnceAndNeverLoop) {
  TelnetFilter filter;
  In(filter, Command(kDo, 1) + Command(kDo, 1));
  EXPECT_TRUE(filter.WeWill(1));
  EXPECT_EQ(Replies(filter), "");
  // The option was on, so this is a change and is confirmed once.
  In(filter, Command(kDont, 1));
  EXPECT_FALSE(filter.WeWill(1));
  EXPECT_EQ(Replies(filter), Command(kWont, 1));
  // No offer is pending any more, so this DO is a new request and needs a WILL.
  In(filter, Command(kDo, 1));
  EXPECT_EQ(Replies(filter), Command(kWill, 1));
  // The WILL grants our own request silently, the first WONT is confirmed, and the second changes
  // nothing: one reply for three commands.
  In(filter, Command(kWill, 0) + Command(kWont, 0) + Command(kWont, 0));
  EXPECT_FALSE(filter.TheyWill(0));
  EXPECT_EQ(Replies(filter), Command(kDont, 0));
}

TEST(TelnetFilterTest, RequestFloodKeepsRepliesBounded) {
  TelnetFilter filter;
  std::string flood;
  // Answered one by one, these would queue 30000 bytes of WONT 6.
  for (int i = 0; i < 10000; ++i) flood += Command(kDo, 6);
  EXPECT_EQ(In(filter, flood + "k"), "k");
  EXPECT_LE(filter.replySize(), TelnetFilter::kMaxReplies);
  // The limit must fall between replies: part of a command would swallow the bytes sent after it.
  EXPECT_EQ(filter.replySize() % 3, 0u);
}

// The body goes in as it is, so a 0xFF in it must already be doubled by the caller.
std::string Sub(int option, const std::string& body) {
  return std::string{kIac, kSb, static_cast<char>(option)} + body + std::string{kIac, kSe};
}

TEST(TelnetFilterTest, CharsetQuestionsAreAskedOnceEach) {
  TelnetFilter filter;
  filter.AskCharset();
  uint8_t out[TelnetFilter::kMaxOpeningSize];
  ASSERT_EQ(filter.Opening(out), TelnetFilter::kMaxOpeningSize);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + TelnetFilter::kOpeningSize, 6),
            Command(kDo, 24) + Command(kWill, 42));
  // The client agrees twice to each: one SEND and one REQUEST, nothing more.
  In(filter, Command(kWill, 24) + Command(kDo, 42) + Command(kWill, 24) + Command(kDo, 42));
  EXPECT_EQ(Replies(filter), Sub(24, std::string("\x01", 1)) + Sub(42, "\x01;UTF-8;IBM437"));
  // A body starting with 0 carries the terminal's name.
  In(filter, Sub(24, std::string("\0", 1) + "XTERM") + Sub(24, std::string("\0", 1) + "ANSI"));
  EXPECT_STREQ(filter.terminalType(), "XTERM") << "the first name counts";
  In(filter, Sub(42, "\x02UTF-8") + Sub(42, "\x02IBM437"));
  EXPECT_EQ(filter.charsetAnswer(), TelnetFilter::CharsetAnswer::kUtf8);
  EXPECT_EQ(Replies(filter), "") << "answers get no answer";
  EXPECT_TRUE(filter.terminalTypeSettled());
  EXPECT_TRUE(filter.charsetSettled());
}

TEST(TelnetFilterTest, ClientRequestsAreAnsweredAndTheChoiceStays) {
  TelnetFilter filter;
  filter.AskCharset();
  In(filter, Command(kWill, 42));
  EXPECT_EQ(Replies(filter), Command(kDo, 42));
  // The byte after the 01 is the separator, here a space. KOI8-R is passed over, and utf-8 matches
  // in any case and is returned as the client spelled it.
  In(filter, Sub(42, "\x01 KOI8-R utf-8 IBM437"));
  EXPECT_EQ(Replies(filter), Sub(42, "\x02utf-8"));
  EXPECT_EQ(filter.charsetAnswer(), TelnetFilter::CharsetAnswer::kUtf8);
  // IBM437 is a set the filter knows, but UTF-8 is already chosen, so both requests are rejected.
  In(filter, Sub(42, "\x01;IBM437") + Sub(42, "\x01;IBM437"));
  EXPECT_EQ(Replies(filter), Sub(42, "\x03") + Sub(42, "\x03")) << "one answer per request";
  TelnetFilter none;
  none.AskCharset();
  In(none, Command(kWill, 42) + Sub(42, "\x01[TTABLE]\x01;KOI8-R"));
  EXPECT_EQ(Replies(none), Command(kDo, 42) + Sub(42, "\x03"));
  EXPECT_EQ(none.charsetAnswer(), TelnetFilter::CharsetAnswer::kRejected);
}

TEST(TelnetFilterTest, SubnegotiationsStayBoundedAndUnaskedOnesAreIgnored) {
  TelnetFilter asked;
  asked.AskCharset();
  In(asked, Command(kWill, 24));
  Replies(asked);
  const std::string longName(100000, 'A');
  EXPECT_EQ(In(asked, Sub(24, std::string("\0", 1) + longName) + "k"), "k");
  EXPECT_STREQ(asked.terminalType(), "") << "a name too long to keep is passed over";
  // The doubled FF is one byte of the body. It and the 01 are dropped, which leaves VT100. The
  // overlong name before it did not count as the first name.
  EXPECT_EQ(In(asked, Sub(24, std::string("\0", 1) + "VT\xFF\xFF"
                                                     "100\x01")),
            "");
  EXPECT_STREQ(asked.terminalType(), "VT100") << "only printable text is kept";

  // Without AskCharset both options are refused, and their subnegotiations leave no trace.
  TelnetFilter plain;
  EXPECT_EQ(In(plain, Command(kDo, 42) + Command(kWill, 24) + Sub(24, std::string("\0", 1) + "X") +
                          Sub(42, "\x02UTF-8")),
            "");
  EXPECT_EQ(Replies(plain), Command(kWont, 42) + Command(kDont, 24));
  EXPECT_STREQ(plain.terminalType(), "");
  EXPECT_EQ(plain.charsetAnswer(), TelnetFilter::CharsetAnswer::kNone);
}

}  // namespace
}  // namespace quorvane::host
