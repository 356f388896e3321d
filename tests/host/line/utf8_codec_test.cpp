// The translation a UTF-8 caller gets: each code page 437 byte as its glyph
// in UTF-8 on the way out, UTF-8 back to code page 437 on the way in.
#include <gtest/gtest.h>

#include <string>

#include "host/line/cp437.h"
#include "host/line/utf8_decoder.h"

namespace quorvane::host {
namespace {

// The size comes with the form, so byte 0 gives a string of one NUL and not an empty one.
std::string FormOf(uint8_t byte) {
  const Utf8Form& form = Cp437Utf8Form(byte);
  return std::string(reinterpret_cast<const char*>(form.bytes), form.size);
}

// One decoder sees the whole wire, byte by byte. Push may give nothing while a sequence is open,
// and nothing is flushed at the end, so a sequence left open there adds no output.
std::string Decode(const std::string& wire) {
  Utf8Decoder decoder;
  std::string out;
  for (const char c : wire) {
    uint8_t bytes[Utf8Decoder::kMaxOutput];
    const std::size_t n = decoder.Push(static_cast<uint8_t>(c), bytes);
    out.append(reinterpret_cast<const char*>(bytes), n);
  }
  return out;
}

TEST(Utf8CodecTest, ControlBytesAndAsciiGoOutAsTheyAre) {
  for (int byte = 0; byte < 0x80; ++byte)
    EXPECT_EQ(FormOf(static_cast<uint8_t>(byte)), std::string(1, static_cast<char>(byte))) << byte;
}

TEST(Utf8CodecTest, TheUpperHalfGoesOutAsTheSysopsGlyphsAndComesBackAsItsByte) {
  // The way back works only if no two bytes of the upper half share a glyph: the decoder could
  // return just one of them.
  for (int byte = 0x80; byte < 0x100; ++byte) {
    // Four bytes are the longest UTF-8 form of a character.
    char glyph[4];
    const std::size_t size = EncodeUtf8(Cp437Glyph(static_cast<uint8_t>(byte)), glyph);
    EXPECT_EQ(FormOf(static_cast<uint8_t>(byte)), std::string(glyph, size)) << byte;
    EXPECT_EQ(Decode(FormOf(static_cast<uint8_t>(byte))), std::string(1, static_cast<char>(byte)))
        << byte;
  }
}

TEST(Utf8CodecTest, KnownGlyphs) {
  // Two glyphs swapped in both directions would still pass the round trip above, so these pairs
  // are fixed by hand.
  const struct {
    uint8_t byte;
    const char* utf8;
  } kCases[] = {{0xA4, "ñ"}, {0x81, "ü"}, {0x87, "ç"},     {0xE1, "ß"},
                {0xCD, "═"}, {0xDB, "█"}, {0xFF, "\u00A0"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(FormOf(c.byte), c.utf8) << int{c.byte};
    EXPECT_EQ(Decode(c.utf8), std::string(1, static_cast<char>(c.byte))) << c.utf8;
  }
}

TEST(Utf8CodecTest, InvalidAndForeignInputBecomesOneQuestionMarkPerBadByte) {
  // Malformed input costs one question mark per byte, but a well-formed character without a form
  // costs one in all: E0 80 AF gives three, F0 9F 98 80 gives one. The byte that cuts a sequence
  // short is then read afresh, so E2 C3 B1 is a question mark for E2 and A4 for the other two.
  const struct {
    const char* what;
    std::string wire;
    std::string door;
  } kCases[] = {
      {"lone continuation bytes",
       "a\x80\xBF"
       "b",
       "a??b"},
      {"overlong 2-byte NUL", "\xC0\x80", "??"},
      {"overlong 2-byte slash", "\xC1\xAF", "??"},
      {"overlong 3-byte form", "\xE0\x80\xAF", "???"},
      {"overlong 4-byte form", "\xF0\x80\x80\xAF", "????"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"F5 lead", "\xF5\x80\x80\x80", "????"},
      {"5-byte form", "\xF8\x88\x80\x80\x80", "?????"},
      {"6-byte form", "\xFC\x84\x80\x80\x80\x80", "??????"},
      {"FE and FF", "\xFE\xFF", "??"},
      {"sequence cut by ASCII",
       "\xE2\x82"
       "A",
       "??A"},
      {"sequence cut by a control byte", "\xC3\r", "?\r"},
      {"sequence cut by a new lead", "\xE2\xC3\xB1", "?\xA4"},
      {"a character without a CP437 form", "\xE2\x82\xAC", "?"},
      {"a 4-byte character", "\xF0\x9F\x98\x80", "?"},
      {"glyph of a control byte is not the control", "\xE2\x98\xBA", "?"},
      {"glyph of DEL is not DEL", "\xE2\x8C\x82", "?"},
      {"C1 control", "\xC2\x85", "?"},
      {"controls pass", std::string("\x1B[A\x08\x7F\x00", 6), std::string("\x1B[A\x08\x7F\x00", 6)},
  };
  for (const auto& c : kCases) EXPECT_EQ(Decode(c.wire), c.door) << c.what;
}

TEST(Utf8CodecTest, SequenceSplitAtEveryPointIsKeptUntilComplete) {
  const std::string wire = "Espa\xC3\xB1ol \xE2\x95\x90 \xF0\x9F\x98\x80!";
  // The wire has 18 bytes, which makes 19 splits; at 0 and at 18 one part is empty.
  for (std::size_t split = 0; split <= wire.size(); ++split) {
    Utf8Decoder decoder;
    std::string out;
    for (const std::string& part : {wire.substr(0, split), wire.substr(split)}) {
      for (const char c : part) {
        uint8_t bytes[Utf8Decoder::kMaxOutput];
        // Push fills the buffer while the arguments are evaluated, so append reads it only
        // afterwards.
        out.append(reinterpret_cast<const char*>(bytes),
                   decoder.Push(static_cast<uint8_t>(c), bytes));
      }
    }
    EXPECT_EQ(out, "Espa\xA4ol \xCD ?!") << split;
  }
}

TEST(Utf8CodecTest, AFloodOfFourByteCharactersNeverGrowsState) {
  Utf8Decoder decoder;
  std::size_t produced = 0;
  for (int i = 0; i < 100000; ++i) {
    for (const uint8_t byte : {0xF0, 0x9F, 0x98, 0x80}) {
      uint8_t bytes[Utf8Decoder::kMaxOutput];
      produced += decoder.Push(byte, bytes);
    }
  }
  // Each four-byte character has no form and yields one question mark, so the sum also shows that
  // none was lost or counted twice.
  EXPECT_EQ(produced, 100000u);
  EXPECT_FALSE(decoder.open());
}

// What a Linux user typed (a command-line argument) as the PC's text: every
// character or nothing, so that a text without a form keeps its own bytes.
TEST(Utf8CodecTest, AWholeTextIsHeldInCodePage437OnlyWhenEveryCharacterHasAForm) {
  // Here a character without a form fails the whole text instead of becoming a question mark. That
  // keeps a typed question mark distinct from a failed character.
  const struct {
    const char* what;
    const char* typed;
    const char* held;  // nullptr: not held, the bytes are kept
  } kCases[] = {
      {"ASCII", "door.cfg", "door.cfg"},
      {"letters of the upper half", "n\xC3\xB6.cfg", "n\x94.cfg"},
      {"a Linux path", "/srv/J\xC3\xB6rg/\xC3\x91U.cfg", "/srv/J\x94rg/\xA5U.cfg"},
      {"empty", "", ""},
      {"a character without a form", "\xE6\x97\xA5.cfg", nullptr},
      {"the glyph of a control byte", "\xE2\x98\xBA.cfg", nullptr},
      {"Latin-1, not UTF-8", "n\xF6.cfg", nullptr},
      {"a sequence left open at the end", "n\xC3", nullptr},
      {"a question mark is only a question mark", "why?.cfg", "why?.cfg"},
  };
  for (const auto& c : kCases) {
    char out[32];
    const bool held = Utf8TextToCp437(c.typed, out, sizeof(out));
    EXPECT_EQ(held, c.held != nullptr) << c.what;
    // The second test keeps a wrong success from building a string out of nullptr; the check above
    // has already reported it.
    if (held && c.held) {
      EXPECT_EQ(std::string(out), c.held) << c.what;
    }
  }
  char small[4];
  // Four characters meet room for three and the terminator. Running out of room cuts the text but
  // still counts as success.
  ASSERT_TRUE(Utf8TextToCp437("\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6", small, sizeof(small)));
  EXPECT_EQ(std::string(small), "\x94\x94\x94") << "cut to the room there is";
}

}  // namespace
}  // namespace quorvane::host
