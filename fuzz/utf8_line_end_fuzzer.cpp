// A UTF-8 caller's bytes through the decoder and then the line-end filter, as
// a line takes them, each against a reference written here from the rules
// rather than from the decoder's tables: a sequence may go on while some
// completion of it is a scalar value in its shortest form, every byte of one
// that cannot is one "?" as soon as that is known, a whole character is its
// code page 437 byte or one "?". The line-end filter gets the decoder's bytes
// in pieces of any size and must drop exactly the LF or NUL right after a CR.
//
// The first byte sets the run: bit 7 sends each following byte as its
// code page 437 UTF-8 form (which must decode back to it), the low bits seed
// where the pieces are cut. The same bytes up to the first NUL are also read
// as a whole typed text, into a buffer of 1 to 64 bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/cut_generator.h"
#include "fuzz/reader_harness.h"
#include "host/line/cp437.h"
#include "host/line/line_end_filter.h"
#include "host/line/utf8_decoder.h"

namespace {

using quorvane::host::Utf8Decoder;

constexpr uint8_t kUnknown = '?';
constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "utf8 line end: %s\n", what);
  std::abort();
}

bool Continuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// The length a lead byte announces by its high bits; 0 for a continuation
// byte or one of the never-used patterns.
std::size_t AnnouncedLength(uint8_t byte) {
  if (byte < 0x80) return 1;
  if ((byte & 0xE0) == 0xC0) return 2;
  if ((byte & 0xF0) == 0xE0) return 3;
  if ((byte & 0xF8) == 0xF0) return 4;
  return 0;
}

// Whether the `taken` bytes can still become a valid character of `length`
// bytes: the completions' values form one range, from all continuation bits
// clear to all set, and some value in it must be shortest-form, not past
// 10FFFFh and no surrogate.
bool Viable(const uint8_t* bytes, std::size_t taken, std::size_t length) {
  char32_t low = bytes[0] & (0x7F >> length);
  for (std::size_t i = 1; i < taken; ++i) {
    if (!Continuation(bytes[i])) return false;
    low = (low << 6) | (bytes[i] & 0x3F);
  }
  char32_t high = low;
  for (std::size_t i = taken; i < length; ++i) {
    low <<= 6;
    high = (high << 6) | 0x3F;
  }
  const char32_t from = low > kMinimum[length] ? low : kMinimum[length];
  const char32_t to = high < 0x10FFFF ? high : 0x10FFFF;
  if (from > to) return false;
  return !(from >= 0xD800 && to <= 0xDFFF);
}

// The byte a whole character means, from the glyph table itself: the upper
// half's glyphs by code point, built once.
uint8_t Typed(char32_t c, bool& known) {
  static const std::vector<uint8_t> upperHalf = [] {
    std::vector<uint8_t> bytes(0x10000, 0);
    for (int byte = 255; byte >= 0x80; --byte)
      bytes[quorvane::host::Cp437Glyph(static_cast<uint8_t>(byte))] = static_cast<uint8_t>(byte);
    return bytes;
  }();
  known = true;
  if (c < 0x80) return static_cast<uint8_t>(c);
  if (c < upperHalf.size() && upperHalf[c] != 0) return upperHalf[c];
  known = false;
  return kUnknown;
}

class ReferenceDecoder {
 public:
  // Appends what `byte` completes; `bad` counts the "?"s of bad bytes and
  // of characters without a form.
  void Push(uint8_t byte, std::string& out) {
    if (taken_ > 0) {
      open_[taken_] = byte;
      if (Viable(open_, taken_ + 1, length_)) {
        if (++taken_ < length_) return;
        char32_t c = open_[0] & (0x7F >> length_);
        for (std::size_t i = 1; i < length_; ++i) c = (c << 6) | (open_[i] & 0x3F);
        taken_ = 0;
        bool known = false;
        out.push_back(static_cast<char>(Typed(c, known)));
        bad += !known;
        return;
      }
      out.append(taken_, static_cast<char>(kUnknown));
      bad += taken_;
      taken_ = 0;
    }
    length_ = AnnouncedLength(byte);
    if (length_ == 1) {
      out.push_back(static_cast<char>(byte));
    } else if (length_ == 0 || !Viable(&byte, 1, length_)) {
      out.push_back(static_cast<char>(kUnknown));
      ++bad;
    } else {
      open_[0] = byte;
      taken_ = 1;
    }
  }
  bool open() const { return taken_ > 0; }

  std::size_t bad = 0;

 private:
  uint8_t open_[4] = {};
  std::size_t taken_ = 0;
  std::size_t length_ = 0;
};

std::string ReferenceLineEnds(const std::string& bytes) {
  std::string kept;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool paired = i > 0 && bytes[i - 1] == '\r' && (bytes[i] == '\n' || bytes[i] == '\0');
    if (!paired) kept.push_back(bytes[i]);
  }
  return kept;
}

// Every byte's UTF-8 form, alone, comes back as that byte.
void CheckEveryForm() {
  for (int byte = 0; byte < 256; ++byte) {
    const auto& form = quorvane::host::Cp437Utf8Form(static_cast<uint8_t>(byte));
    Require(form.size >= 1 && form.size <= 3, "a form of no size");
    Utf8Decoder decoder;
    uint8_t out[Utf8Decoder::kMaxOutput];
    std::size_t produced = 0;
    for (uint8_t i = 0; i < form.size; ++i) {
      produced = decoder.Push(form.bytes[i], out);
      Require(produced == (i + 1u == form.size ? 1u : 0u), "a form not one character");
    }
    Require(out[0] == byte, "a byte's form decodes to another byte");
  }
}

void CheckText(const std::string& caller, std::size_t outSize) {
  const std::string text = caller.substr(0, caller.find('\0'));
  ReferenceDecoder reference;
  std::string expected;
  for (const char c : text) reference.Push(static_cast<uint8_t>(c), expected);
  const bool whole = reference.bad == 0 && !reference.open();
  char out[64];
  std::memset(out, 0x55, sizeof(out));
  const bool taken = quorvane::host::Utf8TextToCp437(text.c_str(), out, outSize);
  Require(taken == whole, "a typed text taken or refused wrongly");
  if (!taken) return;
  Require(out[outSize - 1 < expected.size() ? outSize - 1 : expected.size()] == 0,
          "a typed text not cut where its buffer ends");
  Require(expected.compare(0, std::strlen(out), out) == 0, "a typed text changed");
  for (std::size_t i = outSize; i < sizeof(out); ++i)
    Require(out[i] == 0x55, "a typed text written past its buffer");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool formsChecked = (CheckEveryForm(), true);
  (void)formsChecked;
  if (size < 1) return 0;
  const uint8_t setup = data[0];
  const bool forms = setup & 0x80;
  std::string caller;
  for (std::size_t i = 1; i < size; ++i) {
    if (!forms) {
      caller.push_back(static_cast<char>(data[i]));
      continue;
    }
    const auto& form = quorvane::host::Cp437Utf8Form(data[i]);
    caller.append(reinterpret_cast<const char*>(form.bytes), form.size);
  }

  Utf8Decoder decoder;
  ReferenceDecoder reference;
  std::string decoded;
  std::string expected;
  for (const char c : caller) {
    uint8_t out[Utf8Decoder::kMaxOutput + 1];
    out[Utf8Decoder::kMaxOutput] = 0xEE;
    const std::size_t produced = decoder.Push(static_cast<uint8_t>(c), out);
    const std::size_t before = expected.size();
    reference.Push(static_cast<uint8_t>(c), expected);
    Require(produced <= Utf8Decoder::kMaxOutput && out[Utf8Decoder::kMaxOutput] == 0xEE,
            "more bytes out than the bound");
    Require(produced == expected.size() - before, "not one byte per character or bad byte");
    Require(std::memcmp(out, expected.data() + before, produced) == 0, "a byte decoded wrongly");
    Require(decoder.open() == reference.open(), "a sequence open or closed wrongly");
    decoded.append(reinterpret_cast<const char*>(out), produced);
  }
  if (forms) {
    Require(
        decoded.size() == size - 1 && std::memcmp(decoded.data(), data + 1, decoded.size()) == 0,
        "a code page 437 byte's form did not come back as the byte");
  }

  quorvane::host::LineEndFilter filter;
  quorvane::fuzzing::CutGenerator cuts(setup & 0x7F);
  std::string filtered;
  for (std::size_t at = 0; at < decoded.size();) {
    std::size_t count = cuts.Next() % 9;
    if (count > decoded.size() - at) count = decoded.size() - at;
    uint8_t piece[8];
    std::memcpy(piece, decoded.data() + at, count);
    const std::size_t kept = filter.Filter(piece, count);
    Require(kept <= count, "the line-end filter gave more than it took");
    filtered.append(reinterpret_cast<const char*>(piece), kept);
    at += count;
  }
  Require(filtered == ReferenceLineEnds(decoded), "a line end kept or dropped wrongly");

  CheckText(caller, 1 + (setup & 63));
  return 0;
}
