/*
 * Drives a framed byte protocol from both ends: encoders write a frame into the caller's buffer
 * and return its length, a reader cuts a stream back into frames, and decoders check a payload
 * before its values are used. A frame is a type byte, a little-endian u16 payload length, then the
 * payload. Many expected bytes are spelled out by hand, so a change of layout fails here even if
 * encoder and decoder still agree. An encoder refuses by returning 0, which leaves an empty buffer
 * once it is resized to the result. Frame payloads are views, so the bytes behind them must
 * outlive them.
 */
#include "host/sysop_protocol/console_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace quorvane::host::console_protocol {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so that tables can mix characters, hex bytes and frame constants without a cast at
// each; values are cut to their low eight bits.
Bytes Raw(std::initializer_list<int> values) {
  Bytes bytes;
  for (const int value : values) bytes.push_back(static_cast<uint8_t>(value));
  return bytes;
}

// The buffer starts at the largest frame size because an encoder sees only the room it is given;
// shrinking it to the returned length leaves exactly the frame, or nothing if the encoder refused.
Bytes Encoded(std::size_t (*encode)(std::span<uint8_t>)) {
  Bytes out(kMaxFrame);
  out.resize(encode(out));
  return out;
}

// Every frame the stream holds, and whether it went bad, fed `chunk` bytes at a time.
struct ReadResult {
  // Payloads are copies, since they are compared after the reader and its input are gone.
  std::vector<std::pair<uint8_t, Bytes>> frames;
  bool malformed = false;
};

// Plays the part of a socket loop: one reader lives across the chunks, so a frame may begin in one
// and end in another. It stops at the first malformed result and keeps the frames that came before
// it.
ReadResult ReadAll(const Bytes& stream, std::size_t chunk) {
  FrameReader reader;
  ReadResult result;
  for (std::size_t at = 0; at < stream.size() && !result.malformed; at += chunk) {
    std::span<const uint8_t> input(stream.data() + at, std::min(chunk, stream.size() - at));
    Frame frame;
    // One chunk can complete several frames, so the same span goes back to Feed until it asks for
    // more; stopping after the first frame would lose the rest of the chunk.
    for (;;) {
      const FrameReader::Result got = reader.Feed(input, frame);
      if (got == FrameReader::Result::kMalformed) {
        result.malformed = true;
        break;
      }
      if (got == FrameReader::Result::kNeedMore) break;
      result.frames.push_back({frame.type, Bytes(frame.payload.begin(), frame.payload.end())});
    }
  }
  return result;
}

// The frame borrows the payload. A temporary passed here lasts just to the end of the full
// expression, which is enough for a decoder called in it, but not for a text view kept afterwards.
Frame AsFrame(uint8_t type, const Bytes& payload) {
  return {type, std::span<const uint8_t>(payload)};
}

// Letters with attribute 0x07 make a screen in which neighbouring cells differ. The changes made
// in the update test use digits, punctuation or other attributes, so they differ from what they
// overwrite: cell 50 holds 'Y' (50 % 26 = 24) before it becomes '!'.
Screen Patterned() {
  Screen screen;
  for (std::size_t i = 0; i < kCellBytes; i += 2) {
    screen.cells[i] = static_cast<uint8_t>('A' + (i / 2) % 26);
    screen.cells[i + 1] = 0x07;
  }
  screen.cursorColumn = 10;
  screen.cursorRow = 3;
  return screen;
}

// Six frames of different sizes run back to back, from a bare header to the largest payload.
// One-byte chunks cut inside each header and payload, while the last chunk size hands over the
// whole stream at once, so frames must also be separated within a single read.
TEST(ConsoleProtocolTest, FramesSurviveAnyCutOfTheStream) {
  Bytes stream;
  Bytes frame(kMaxFrame);
  // An encoder's result counts the header too, so it is the number of bytes to take from the
  // shared scratch buffer. A refusal would append nothing and show up as a missing frame below.
  auto append = [&](std::size_t size) {
    stream.insert(stream.end(), frame.begin(), frame.begin() + size);
  };
  append(EncodeHello(frame, {kVersion, kModeAttach}));
  append(EncodeKey(frame, {0, 0x44}));
  append(EncodeDetach(frame));
  append(EncodeSize(frame, {132, 43}));
  Bytes big(kMaxPayload, 0xAB);
  // The local variable does not hide the namespace here: a name before :: is looked up among
  // namespaces and types, passing over variables.
  append(EncodeBytes(frame, frame::kShellOut, big));
  append(EncodeScreen(frame, Patterned()));
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                  std::size_t{4096}, stream.size()}) {
    const ReadResult result = ReadAll(stream, chunk);
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    EXPECT_FALSE(result.malformed);
    // An assertion rather than an expectation, because the lines below index six frames.
    ASSERT_EQ(result.frames.size(), 6u);
    EXPECT_EQ(result.frames[0].first, frame::kHello);
    EXPECT_EQ(result.frames[0].second, Raw({1, 2}));
    EXPECT_EQ(result.frames[1].second, Raw({0, 0x44}));
    EXPECT_EQ(result.frames[2].first, frame::kDetach);
    EXPECT_TRUE(result.frames[2].second.empty());
    // Pins the byte order: 132 columns and 43 rows travel as two u16 values, low byte first.
    EXPECT_EQ(result.frames[3].second, Raw({132, 0, 43, 0}));
    EXPECT_EQ(result.frames[4].second, big);
    EXPECT_EQ(result.frames[5].second.size(), kScreenPayload);
  }
}

// Feeding single bytes shows how early the reader gives up: a bad type is refused on its own,
// before a length follows. The length bytes 0x01, 0x20 read as 0x2001, and are refused although no
// payload has arrived. An incomplete header or payload is not an error, as the rest may still
// come.
TEST(ConsoleProtocolTest, ReaderRefusesWhatNoPeerSends) {
  struct Case {
    const char* what;
    Bytes stream;
    bool malformed;
    std::size_t frames;
  };
  const Case cases[] = {
      {"unknown type", Raw({0x42, 0, 0}), true, 0},
      {"type zero", Raw({0x00}), true, 0},
      {"length one over the limit", Raw({0x85, 0x01, 0x20}), true, 0},
      {"length at the top of u16", Raw({0x85, 0xFF, 0xFF}), true, 0},
      {"good frame, then garbage", Raw({0x03, 0, 0, 0x77}), true, 1},
      {"half a header is only pending", Raw({0x02, 2}), false, 0},
      {"half a payload is only pending", Raw({0x02, 2, 0, 'a'}), false, 0},
  };
  for (const Case& c : cases) {
    const ReadResult result = ReadAll(c.stream, 1);
    EXPECT_EQ(result.malformed, c.malformed) << c.what;
    EXPECT_EQ(result.frames.size(), c.frames) << c.what;
  }
  // Once bad, always bad: the stream has lost its framing.
  FrameReader reader;
  // The bytes after the bad type, 0x03 0 0, would be a good empty frame by themselves. The second
  // call must not pick them up: with the framing lost, nothing tells a real header from payload
  // that looks like one.
  const Bytes bad = Raw({0x42, 0x03, 0, 0});
  std::span<const uint8_t> input(bad);
  Frame frame;
  EXPECT_EQ(reader.Feed(input, frame), FrameReader::Result::kMalformed);
  EXPECT_EQ(reader.Feed(input, frame), FrameReader::Result::kMalformed);
  EXPECT_TRUE(reader.failed());
}

TEST(ConsoleProtocolTest, ReaderTakesAnEmptyReadAnywhere) {
  const Bytes key = Raw({frame::kKey, 2, 0, 'a', 0x1E});
  // The cut stops one short of the end so that the tail holds at least one byte to complete the
  // frame. Cuts 0 to 2 fall before the header is whole, 3 right after it and 4 inside the payload.
  for (std::size_t cut = 0; cut < key.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    FrameReader reader;
    Frame frame;
    std::span<const uint8_t> head(key.data(), cut);
    // A default span has a null pointer as well as no length, so the reader must neither read
    // through it nor take it for the end of a frame.
    std::span<const uint8_t> empty;
    std::span<const uint8_t> tail(key.data() + cut, key.size() - cut);
    EXPECT_EQ(reader.Feed(head, frame), FrameReader::Result::kNeedMore);
    EXPECT_EQ(reader.Feed(empty, frame), FrameReader::Result::kNeedMore);
    ASSERT_EQ(reader.Feed(tail, frame), FrameReader::Result::kFrame);
    EXPECT_EQ(Bytes(frame.payload.begin(), frame.payload.end()), Raw({'a', 0x1E}));
  }
}

// These wrappers drop the decoded value and give the decoders one signature, so that the table
// below can hold them as plain function pointers beside DecodeEmpty.
bool AsHello(const Frame& frame) {
  Hello hello;
  return DecodeHello(frame, hello);
}
bool AsKey(const Frame& frame) {
  Keystroke key;
  return DecodeKey(frame, key);
}
bool AsSize(const Frame& frame) {
  TerminalSize size;
  return DecodeSize(frame, size);
}

// A payload must have its exact length: one byte more is refused just as one byte less is. The
// frame type counts too, so two good key bytes in a size frame fail. The hello decoder checks the
// mode but lets a version of 9 through, which leaves judging the version to whoever reads the
// struct.
TEST(ConsoleProtocolTest, FixedPayloadsAreCheckedExactly) {
  struct Case {
    const char* what;
    bool (*decode)(const Frame&);
    uint8_t type;
    Bytes payload;
    bool good;
  };
  const Case cases[] = {
      {"hello attach", AsHello, frame::kHello, Raw({1, 2}), true},
      {"hello query", AsHello, frame::kHello, Raw({1, 1}), true},
      {"hello of a later version still decodes", AsHello, frame::kHello, Raw({9, 2}), true},
      {"hello of an unknown mode", AsHello, frame::kHello, Raw({1, 3}), false},
      {"hello too short", AsHello, frame::kHello, Raw({1}), false},
      {"hello too long", AsHello, frame::kHello, Raw({1, 2, 0}), false},
      {"key", AsKey, frame::kKey, Raw({'a', 0x1E}), true},
      {"key too short", AsKey, frame::kKey, Raw({'a'}), false},
      {"key too long", AsKey, frame::kKey, Raw({'a', 0x1E, 0}), false},
      {"key in another type of frame", AsKey, frame::kSize, Raw({'a', 0x1E}), false},
      {"size", AsSize, frame::kSize, Raw({80, 0, 25, 0}), true},
      {"size of no columns", AsSize, frame::kSize, Raw({0, 0, 25, 0}), false},
      {"size of no rows", AsSize, frame::kSize, Raw({80, 0, 0, 0}), false},
      {"size too short", AsSize, frame::kSize, Raw({80, 0, 25}), false},
      {"empty", DecodeEmpty, frame::kDetach, {}, true},
      {"empty with a byte", DecodeEmpty, frame::kDetach, Raw({0}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.decode(AsFrame(c.type, c.payload)), c.good) << c.what;
}

// TERM carries a terminal type and nothing a shell's environment could take
// for more than that.
TEST(ConsoleProtocolTest, TermCarriesATerminalTypeOnly) {
  const struct {
    const char* what;
    std::string type;
    bool good;
  } cases[] = {
      {"a plain type", "xterm-256color", true},
      {"dots, plus signs and underscores", "rxvt-unicode.v2+x_1", true},
      {"none: the viewer has no TERM", "", true},
      {"the longest", std::string(kMaxTermLength, 'x'), true},
      {"longer than that", std::string(kMaxTermLength + 1, 'x'), false},
      {"a blank", "xterm color", false},
      {"a second variable", "xterm\nLD_PRELOAD=x", false},
      {"an equals sign", "TERM=xterm", false},
      {"an escape", "xterm\x1B[2J", false},
      {"a byte above 7Fh", "xterm\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    Bytes out(kMaxFrame);
    out.resize(EncodeTerm(out, c.type));
    // An empty type is still a good frame of three header bytes, so an empty buffer can mean
    // nothing but refusal.
    EXPECT_EQ(!out.empty(), c.good) << c.what;
    std::string_view back;
    // The payload is built from the type itself, not from the encoder's output, so the decoder
    // also meets the texts that the encoder refuses to send. It must refuse them by its own check,
    // since the other end of a connection may not have used this encoder.
    const Bytes payload(c.type.begin(), c.type.end());
    EXPECT_EQ(DecodeTerm(AsFrame(frame::kTerm, payload), back), c.good) << c.what;
    if (c.good) {
      // Braces build the string from a list of characters, so the closing zero, the high byte of
      // the length, is kept. For xterm-256color the header is the type, 14 and 0, and the frame is
      // 17 bytes long.
      const std::string header{static_cast<char>(frame::kTerm), static_cast<char>(c.type.size()),
                               '\0'};
      EXPECT_EQ(std::string(out.begin(), out.end()), header + c.type) << c.what;
      EXPECT_EQ(back, c.type) << c.what;
    }
  }
  std::string_view type;
  EXPECT_FALSE(DecodeTerm(AsFrame(frame::kSize, Raw({'v', 't'})), type)) << "another frame's";
}

// Compares two screens, sends the difference and applies it to a copy of the first, which must
// then equal the second. A changes payload is the cursor block followed by runs, each with a
// four-byte header and two bytes per cell. Changes to the cursor or the video flag need the cursor
// block alone.
TEST(ConsoleProtocolTest, UpdatesCarryExactlyWhatChanged) {
  const Screen before = Patterned();
  struct Case {
    const char* what;
    void (*change)(Screen&);
    uint8_t type;  // 0: no frame at all
    // Zero in a case that does send a frame leaves its type and exact size open; the upper bound
    // and the rebuilt screen are still checked.
    std::size_t payload;
  };
  const Case cases[] = {
      {"nothing", [](Screen&) {}, 0, 0},
      {"cursor moved", [](Screen& s) { s.cursorColumn = 11; }, frame::kChanges, kCursorBytes},
      {"cursor hidden", [](Screen& s) { s.cursorShape = 0x2000; }, frame::kChanges, kCursorBytes},
      {"video off", [](Screen& s) { s.videoEnabled = false; }, frame::kChanges, kCursorBytes},
      {"one cell", [](Screen& s) { s.cells[100] = '!'; }, frame::kChanges, kCursorBytes + 4 + 2},
      {"last cell's attribute", [](Screen& s) { s.cells[kCellBytes - 1] = 0x4F; }, frame::kChanges,
       kCursorBytes + 4 + 2},
      {"two cells a cell apart join one run",
       [](Screen& s) {
         // Offsets 0 and 4 are cells 0 and 2. Sending the unchanged cell 1 along costs two bytes,
         // less than a second header of four: one run takes 4 + 6 = 10 bytes, two would take 12.
         s.cells[0] = '1';
         s.cells[4] = '2';
       },
       frame::kChanges, kCursorBytes + 4 + 6},
      {"two cells far apart are two runs",
       [](Screen& s) {
         s.cells[0] = '1';
         s.cells[200] = '2';
       },
       frame::kChanges, kCursorBytes + 2 * (4 + 2)},
      {"every other cell: a screen is smaller",
       [](Screen& s) {
         // Four bytes are two cells, so half of the cells change. However the encoder groups them,
         // the frame may not grow past a full screen.
         for (std::size_t i = 0; i < kCellBytes; i += 4) s.cells[i] = '.';
       },
       frame::kChanges, 0},
      {"everything: a screen", [](Screen& s) { std::memset(s.cells, 0x20, kCellBytes); },
       frame::kScreen, kScreenPayload},
  };
  for (const Case& c : cases) {
    Screen after = before;
    c.change(after);
    Bytes out(kMaxFrame);
    out.resize(EncodeUpdate(out, before, after));
    if (c.type == 0) {
      EXPECT_TRUE(out.empty()) << c.what;
      continue;
    }
    ASSERT_GE(out.size(), kHeaderBytes) << c.what;
    EXPECT_LE(out.size(), kHeaderBytes + kScreenPayload) << c.what;
    if (c.payload) {
      EXPECT_EQ(out[0], c.type) << c.what;
      EXPECT_EQ(out.size() - kHeaderBytes, c.payload) << c.what;
    }
    const Bytes payload(out.begin() + kHeaderBytes, out.end());
    const Frame frame = AsFrame(out[0], payload);
    // Starts from the old screen because a changes frame describes only differences; cells that no
    // run names must keep what they had.
    Screen rebuilt = before;
    EXPECT_TRUE(out[0] == frame::kScreen ? DecodeScreen(frame, rebuilt)
                                         : DecodeChanges(frame, rebuilt))
        << c.what;
    EXPECT_TRUE(rebuilt == after) << c.what;
  }
}

TEST(ConsoleProtocolTest, MalformedChangesLeaveTheScreenAlone) {
  // A cursor block that differs from the patterned screen's column 10 and row 3, so a decoder that
  // applied it before finding the bad run would be caught.
  const Bytes cursor = Raw({1, 2, 0x07, 0x06, 1});
  auto with = [&](Bytes runs) {
    Bytes payload = cursor;
    payload.insert(payload.end(), runs.begin(), runs.end());
    return payload;
  };
  struct Case {
    const char* what;
    Bytes payload;
  };
  // A run gives its first cell and its count as u16 values. The screen has 2000 cells: 0x07CF is
  // 1999, the last one, so a count of 2 reaches one cell too far, and 0x07D0 is already outside.
  // The last case needs the whole list checked before the first cell is written, or cell 0 would
  // change from 'A' to 'a'.
  const Case cases[] = {
      {"no cursor block", Raw({1, 2, 7})},
      {"half a run header", with(Raw({0, 0}))},
      {"run of no cells", with(Raw({0, 0, 0, 0}))},
      {"run past the last cell", with(Raw({0xCF, 0x07, 2, 0, 'a', 7, 'b', 7}))},
      {"run starting beyond the screen", with(Raw({0xD0, 0x07, 1, 0, 'a', 7}))},
      {"cells missing", with(Raw({0, 0, 2, 0, 'a', 7}))},
      {"good run, then a bad one", with(Raw({0, 0, 1, 0, 'a', 7, 0xFF, 0xFF, 1, 0, 'b', 7}))},
  };
  for (const Case& c : cases) {
    Screen screen = Patterned();
    EXPECT_FALSE(DecodeChanges(AsFrame(frame::kChanges, c.payload), screen)) << c.what;
    EXPECT_TRUE(screen == Patterned()) << c.what;
  }
  Screen screen = Patterned();
  EXPECT_FALSE(DecodeScreen(AsFrame(frame::kScreen, Bytes(kScreenPayload - 1)), screen));
  EXPECT_FALSE(DecodeScreen(AsFrame(frame::kScreen, Bytes(kScreenPayload + 1)), screen));
  EXPECT_TRUE(screen == Patterned());
}

TEST(ConsoleProtocolTest, InfoRoundTripsAndStaysOneLinePerField) {
  SessionInfo info;
  info.pid = 4242;
  // A newline ends a field in this text format, so a name that held one could forge a field of its
  // own. The encoder cuts the name at the control character, which leaves "Jo".
  std::strcpy(info.caller, "Jo\nhn \x1B[2J Doe");
  std::strcpy(info.bbs, "Mystic");
  std::strcpy(info.line, "telnet 203.0.113.5:51234");
  info.minutesOn = 12;
  info.minutesLeft = 48;
  info.secondsWaiting = 7;
  info.terminal = true;
  Bytes out(kMaxFrame);
  out.resize(EncodeInfo(out, info));
  ASSERT_GT(out.size(), kHeaderBytes);
  EXPECT_EQ(out[0], frame::kInfo);
  const Bytes payload(out.begin() + kHeaderBytes, out.end());
  EXPECT_EQ(std::string(payload.begin(), payload.end()),
            "pid=4242\ncaller=Jo\nbbs=Mystic\nline=telnet 203.0.113.5:51234\ncharset=CP437\n"
            "on=12\nleft=48\nwaiting=7\nterminal=yes\n");
  SessionInfo back;
  ASSERT_TRUE(DecodeInfo(AsFrame(frame::kInfo, payload), back));
  EXPECT_EQ(back.pid, 4242);
  EXPECT_STREQ(back.caller, "Jo");
  EXPECT_STREQ(back.line, "telnet 203.0.113.5:51234");
  EXPECT_STREQ(back.charset, "CP437");
  EXPECT_EQ(back.minutesLeft, 48);
  EXPECT_TRUE(back.terminal);
  EXPECT_STREQ(back.state, "") << "a session under way says nothing of it";

  EXPECT_FALSE(back.takesTerm);
  info.takesTerm = true;
  // The buffer was shrunk to the last frame, and encoders write within the size they are given, so
  // it is grown back to full size before another frame is encoded.
  out.assign(kMaxFrame, 0);
  out.resize(EncodeInfo(out, info));
  ASSERT_TRUE(
      DecodeInfo(AsFrame(frame::kInfo, Bytes(out.begin() + kHeaderBytes, out.end())), back));
  EXPECT_TRUE(back.takesTerm) << "a door that takes TERM says so";

  // A door whose line waits for its caller says so.
  std::strcpy(info.state, "waiting for a caller on 127.0.0.1:2323");
  out.assign(kMaxFrame, 0);
  out.resize(EncodeInfo(out, info));
  ASSERT_TRUE(
      DecodeInfo(AsFrame(frame::kInfo, Bytes(out.begin() + kHeaderBytes, out.end())), back));
  EXPECT_STREQ(back.state, "waiting for a caller on 127.0.0.1:2323");

  struct Case {
    const char* what;
    std::string payload;
    bool good;
  };
  // Unknown keys are passed over so that a newer door can still be read, but a damaged line spoils
  // the whole frame. The bytes C2 9B are U+009B, which terminals may obey like ESC [, so it is
  // refused along with the escape character. C0 AF is '/' in a longer form than UTF-8 allows.
  const Case cases[] = {
      {"a key of a later version", "pid=1\ncolour=blue\n", true},
      {"a value cut to its field", "caller=" + std::string(200, 'x') + "\n", true},
      {"a line without its end", "pid=1", false},
      {"a line without a value", "pid\n", false},
      {"a number that is not one", "pid=12a\n", false},
      {"an escape character", "caller=\x1B[2J\n", false},
      {"a C1 control",
       "caller=\xC2\x9B"
       "2J\n",
       false},
      {"broken UTF-8", "caller=\xC3\n", false},
      {"an overlong slash", "caller=\xC0\xAF\n", false},
  };
  for (const Case& c : cases) {
    SessionInfo decoded;
    const Bytes bytes(c.payload.begin(), c.payload.end());
    EXPECT_EQ(DecodeInfo(AsFrame(frame::kInfo, bytes), decoded), c.good) << c.what;
    if (c.good) {
      // A length below the array size shows that the 200 characters were cut with room left for
      // the terminating zero.
      EXPECT_LT(std::strlen(decoded.caller), sizeof(decoded.caller)) << c.what;
    }
  }
}

// Tries each buffer size from a bare header to the full frame. The umlauts put two-byte characters
// where a cut may land, and since the decoder refuses broken UTF-8, a text must be cut between
// characters.
TEST(ConsoleProtocolTest, InfoCutToAnyBufferStillDecodes) {
  SessionInfo info;
  info.pid = 123456;
  std::strcpy(info.caller, "J\xC3\xBCrgen M\xC3\xBCller");
  std::strcpy(info.bbs, "Mystic");
  std::strcpy(info.line, "telnet 203.0.113.5:51234");
  std::strcpy(info.charset, "UTF-8 (probe: cursor at column 2)");
  info.minutesOn = 1234;
  info.minutesLeft = -5;
  info.secondsWaiting = 98765;
  info.terminal = true;
  Bytes whole(kMaxFrame);
  whole.resize(EncodeInfo(whole, info));
  const SessionInfo defaults;
  for (std::size_t size = kHeaderBytes; size <= whole.size(); ++size) {
    SCOPED_TRACE("buffer of " + std::to_string(size));
    Bytes out(size);
    const std::size_t used = EncodeInfo(out, info);
    ASSERT_GE(used, kHeaderBytes);
    ASSERT_LE(used, size);
    const Bytes payload(out.begin() + kHeaderBytes, out.begin() + used);
    SessionInfo back;
    ASSERT_TRUE(DecodeInfo(AsFrame(frame::kInfo, payload), back))
        << std::string(payload.begin(), payload.end());
    // A number or a yes/no is there whole or not at all; a text may be cut.
    for (const auto& [got, sent, unset] :
         {std::tuple{back.pid, info.pid, defaults.pid},
          {back.minutesOn, info.minutesOn, defaults.minutesOn},
          {back.minutesLeft, info.minutesLeft, defaults.minutesLeft},
          {back.secondsWaiting, info.secondsWaiting, defaults.secondsWaiting}}) {
      EXPECT_TRUE(got == sent || got == unset) << got;
    }
    EXPECT_TRUE(std::string_view(info.caller).starts_with(back.caller)) << back.caller;
  }
  SessionInfo back;
  ASSERT_TRUE(
      DecodeInfo(AsFrame(frame::kInfo, Bytes(whole.begin() + kHeaderBytes, whole.end())), back));
  EXPECT_EQ(back.secondsWaiting, 98765);
  EXPECT_TRUE(back.terminal);
}

TEST(ConsoleProtocolTest, TextFramesArePrintableAndBounded) {
  Bytes out(kMaxFrame);
  // The bell and the lone lead byte at the end become question marks, while the complete two-byte
  // letter between them passes unchanged.
  out.resize(EncodeEnd(out, 3, "Carrier lost\x07 \xC3\xA9t\xC3"));
  ASSERT_FALSE(out.empty());
  const Bytes endPayload(out.begin() + kHeaderBytes, out.end());
  const Frame end = AsFrame(out[0], endPayload);
  uint8_t code = 0;
  std::string_view text;
  ASSERT_TRUE(DecodeEnd(end, code, text));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(text, "Carrier lost? \xC3\xA9t?");

  // A message longer than a frame is cut at a character boundary.
  std::string longText;
  while (longText.size() < kMaxPayload + 10) longText += "\xE2\x95\x90";  // three bytes each
  out.assign(kMaxFrame, 0);
  out.resize(EncodeError(out, longText));
  ASSERT_FALSE(out.empty());
  EXPECT_LE(out.size() - kHeaderBytes, kMaxPayload);
  std::string_view error;
  const Bytes errorPayload(out.begin() + kHeaderBytes, out.end());
  EXPECT_TRUE(DecodeError(AsFrame(out[0], errorPayload), error));
  // Three-byte characters make a bad cut visible as a remainder. With a limit of 0x2000 bytes, a
  // plain byte cut would leave 8192 = 2730 * 3 + 2, two bytes of a broken character.
  EXPECT_EQ(error.size() % 3, 0u);

  EXPECT_FALSE(DecodeEnd(AsFrame(frame::kEnd, {}), code, text));
  EXPECT_FALSE(DecodeError(AsFrame(frame::kError, Raw({'a', 0x1B})), error));
}

TEST(ConsoleProtocolTest, EncodersRefuseTooSmallBuffers) {
  // Four bytes hold the three-byte header but not a key frame, which needs five; a detach frame
  // has no payload and still fits.
  uint8_t small[4];
  EXPECT_EQ(EncodeKey(small, {'a', 0x1E}), 0u);
  EXPECT_EQ(EncodeScreen(small, Screen{}), 0u);
  EXPECT_EQ(EncodeDetach(small), kHeaderBytes);
  Bytes tooBig(kMaxPayload + 1);
  // The buffer has room for the oversized payload, so the refusal below must come from the payload
  // limit and not from lack of space.
  Bytes out(kMaxFrame + 10);
  EXPECT_EQ(EncodeBytes(out, frame::kShellOut, tooBig), 0u);
  EXPECT_EQ(Encoded(EncodeDetach), Raw({frame::kDetach, 0, 0}));
}

}  // namespace
}  // namespace quorvane::host::console_protocol
