/*
 * Pins down the text a CastBuffer builds: a JSON header line, then one JSON array per event
 * holding the time in seconds, the kind ("o" or "i") and the escaped text. Bytes go in through
 * Output and Input, and finished lines come out through whole() and wholeSize(). An event stays
 * open, outside the whole lines, until CloseEvent, bytes of the other kind or a full buffer ends
 * it. Settled shows the same text with the open event closed, and Drop makes room again. The
 * expected text is either spelt out or turned back into bytes here and compared.
 */
#include "host/cast/cast_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/line/cp437.h"

namespace quorvane::host {
namespace {

std::string Whole(const CastBuffer& buffer) {
  return std::string(buffer.whole(), buffer.wholeSize());
}

std::string SettledText(const CastBuffer& buffer) {
  // A snapshot comes in two pieces: the text so far and the tail that would close an open event.
  // Only the two joined read as complete lines.
  const CastBuffer::Snapshot settled = buffer.Settled();
  return std::string(settled.text, settled.size) + std::string(settled.tail, settled.tailSize);
}

// A JSON string's content back as bytes (the escapes a cast uses).
std::string Unescaped(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      // UTF-8 bytes stand unescaped in the string, so they pass through here one by one.
      bytes += text[i];
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'b':
        bytes += '\b';
        break;
      case 't':
        bytes += '\t';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'f':
        bytes += '\f';
        break;
      case 'r':
        bytes += '\r';
        break;
      case 'u':
        // Four hex digits make one byte: "001b" gives 27, the ESC character. The cast keeps only
        // the low eight bits, enough for the control characters this is used on.
        bytes += static_cast<char>(std::stoi(text.substr(i + 1, 4), nullptr, 16));
        i += 4;
        break;
      // An escaped quote or backslash stands for itself.
      default:
        bytes += c;
        break;
    }
  }
  return bytes;
}

TEST(CastBufferTest, EveryByteStandsAsItsCallersUtf8FormInAJsonString) {
  std::vector<uint8_t> all;
  // The counter is an int because a uint8_t wraps from 255 to 0 and the loop would not end.
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<uint8_t>(byte));
  CastBuffer buffer;
  ASSERT_EQ(buffer.Output(0, all.data(), all.size()), all.size());
  buffer.CloseEvent();
  const std::string line = Whole(buffer);
  const std::string start = "[0.000, \"o\", \"";
  ASSERT_EQ(line.substr(0, start.size()), start);
  ASSERT_EQ(line.substr(line.size() - 3), "\"]\n");
  const std::string content = line.substr(start.size(), line.size() - start.size() - 3);
  for (const char c : content) {
    // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would count as negative
    // and fail.
    EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "a raw control in the string";
  }
  std::string expected;
  for (const uint8_t byte : all) {
    const Utf8Form& form = Cp437Utf8Form(byte);
    expected.append(reinterpret_cast<const char*>(form.bytes), form.size);
  }
  EXPECT_EQ(Unescaped(content), expected);
}

TEST(CastBufferTest, AnyByteInARunOfPlainTextIsFoundWhereverItStands) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string text(17, 'x');
      text[at] = static_cast<char>(byte);
      CastBuffer buffer;
      buffer.Output(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
      buffer.CloseEvent();
      const CastCharacter& character = CastCharacterOf(static_cast<uint8_t>(byte));
      // The x's before and after the byte add up to 16: at position 3 there are 3 in front and 13
      // behind.
      const std::string expected = "[0.000, \"o\", \"" + std::string(at, 'x') +
                                   std::string(character.text, character.size) +
                                   std::string(16 - at, 'x') + "\"]\n";
      ASSERT_EQ(Whole(buffer), expected) << "byte " << byte << " at " << at;
    }
  }
}

TEST(CastBufferTest, EscapesOfTheCharactersJsonReserves) {
  struct Case {
    uint8_t byte;
    const char* text;
  };
  // JSON demands escapes only for the quote, the backslash and codes below 0x20, so 0x7F stays
  // raw. Bytes from 0x80 up become UTF-8: 0xE1 is ß, two bytes.
  const Case cases[] = {
      {'"', "\\\""},      {'\\', "\\\\"},         {0x1B, "\\u001b"}, {'\r', "\\r"},
      {'\n', "\\n"},      {0x00, "\\u0000"},      {'A', "A"},        {0x7F, "\x7F"},
      {0xE1, "\xC3\x9F"}, {0xFE, "\xE2\x96\xA0"},
  };
  for (const Case& c : cases) {
    const CastCharacter& character = CastCharacterOf(c.byte);
    EXPECT_EQ(std::string(character.text, character.size), c.text) << int{c.byte};
  }
}

TEST(CastBufferTest, HeaderGivesSizeStartAndTitleWithBrokenUtf8AsQuestionMark) {
  CastBuffer buffer;
  // C3 BC is a whole ü and stays. The later C3 has a space where its second byte belongs, so it
  // alone becomes "?" and the space is kept.
  buffer.Header(1798761600, "Mara \"Q\" \xC3\xBC \xC3 on telnet (GAP)");
  EXPECT_EQ(Whole(buffer),
            "{\"version\": 2, \"width\": 80, \"height\": 25, \"timestamp\": 1798761600, "
            "\"title\": \"Mara \\\"Q\\\" \xC3\xBC ? on telnet (GAP)\"}\n");
}

TEST(CastBufferTest, BytesOfOneKindJoinOneEventTimedWhenItOpened) {
  CastBuffer buffer;
  const uint8_t menu[] = {'1', '.', ' '};
  const uint8_t typed[] = {'3', '\r'};
  buffer.Output(5, menu, 2);
  // Times are in milliseconds. This byte joins the event opened at 5, so the line says 0.005 and
  // the 9 is not seen.
  buffer.Output(9, menu + 2, 1);
  EXPECT_EQ(buffer.openKind(), 'o');
  EXPECT_EQ(Whole(buffer), "") << "an open event is not whole yet";
  // The other kind of byte closes the open "o" event before its own begins.
  buffer.Input(1234, typed, 2);
  buffer.Output(62001, typed, 1);
  buffer.CloseEvent();
  buffer.CloseEvent();  // nothing open: nothing more
  EXPECT_EQ(Whole(buffer),
            "[0.005, \"o\", \"1. \"]\n"
            "[1.234, \"i\", \"3\\r\"]\n"
            "[62.001, \"o\", \"3\"]\n");
}

TEST(CastBufferTest, AFullBufferClosesItsEventAndTakesTheRestAfterADrop) {
  CastBuffer buffer;
  std::vector<uint8_t> escapes(CastBuffer::kSize, 0x1B);  // six characters each
  // Output returns how many bytes it took. Fewer than offered means the buffer filled up, and the
  // caller must offer the rest again.
  std::size_t taken = buffer.Output(0, escapes.data(), escapes.size());
  ASSERT_GT(taken, 0u);
  ASSERT_LT(taken, escapes.size());
  EXPECT_EQ(buffer.openKind(), 0);
  std::string file = Whole(buffer);
  EXPECT_EQ(file.substr(file.size() - 3), "\"]\n");
  EXPECT_EQ(SettledText(buffer), file);
  buffer.Drop(buffer.wholeSize());
  EXPECT_EQ(buffer.wholeSize(), 0u);
  std::size_t more = buffer.Output(7, escapes.data() + taken, escapes.size() - taken);
  // Each pass saves and drops the full lines before offering the next bytes; without the drop
  // there would be no room to go on. The last Output takes all that is left, so its event is still
  // open after the loop.
  while (taken + more < escapes.size()) {
    file += Whole(buffer);
    buffer.Drop(buffer.wholeSize());
    taken += more;
    more = buffer.Output(8, escapes.data() + taken, escapes.size() - taken);
  }
  buffer.CloseEvent();
  file += Whole(buffer);
  std::size_t lines = 0;
  std::string content;
  for (std::size_t at = 0; at < file.size();) {
    const std::size_t end = file.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = file.substr(at, end - at);
    const std::size_t open = line.find(", \"o\", \"");
    ASSERT_NE(open, std::string::npos) << line.substr(0, 40);
    ASSERT_EQ(line.substr(line.size() - 2), "\"]");
    // The marker before the text is 8 characters long and the closing quote and bracket are 2,
    // hence 8 and 10.
    content += line.substr(open + 8, line.size() - open - 10);
    at = end + 1;
    ++lines;
  }
  EXPECT_GE(lines, 2u);
  EXPECT_EQ(Unescaped(content), std::string(escapes.size(), '\x1B'));
}

TEST(CastBufferTest, SettledClosesTheOpenEventWithoutChangingIt) {
  CastBuffer buffer;
  buffer.Header(1, "t");
  EXPECT_EQ(SettledText(buffer), Whole(buffer));
  const uint8_t text[] = {'h', 'i'};
  buffer.Output(3, text, 2);
  EXPECT_EQ(SettledText(buffer), Whole(buffer) + "[0.003, \"o\", \"hi\"]\n");
  EXPECT_EQ(buffer.openKind(), 'o');
  // A third byte still joins the event of time 3, giving "hih", so Settled did not close it.
  buffer.Output(4, text, 1);
  buffer.CloseEvent();
  EXPECT_EQ(SettledText(buffer), Whole(buffer));
  EXPECT_NE(Whole(buffer).find("[0.003, \"o\", \"hih\"]\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvane::host
