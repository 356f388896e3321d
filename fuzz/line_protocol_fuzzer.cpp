// A caller's line as every line kind holds it (LineProtocol: telnet, the
// caller's character set, Enter as one key) on a wire in virtual time, with
// the caller's bytes made of telnet pieces, terminal names, cursor reports
// and things that only begin like one, and the door's output running past
// what `auto` holds while it decides.
//
// The first byte sets the line: bit 0 telnet, bits 1-2 the character set
// (cp437 unset, cp437, utf8, auto), bit 3 the door's first byte an escape
// (a session with ANSI), bit 4 the caller's data sent as each byte's UTF-8
// form. Then events, a byte each: its low three bits the kind (see Event),
// the high five its argument, with what the kind takes. The door takes the
// caller's bytes as the UART does, a FIFO's room at a time, after every event.
//
// Asserted: every write to the wire is whole telnet commands and escaped
// data; every door byte the line took goes out in order, and on UTF-8 the
// wire decodes back to it; the door receives exactly the caller's data with
// at most one cursor report taken out (of those that came in) and, after a
// hang-up, no more than that; fixed buffers stay in bounds (the sanitizers).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/cut_generator.h"
#include "fuzz/reader_harness.h"
#include "host/line/cp437.h"
#include "host/line/line_end_filter.h"
#include "host/line/line_protocol.h"
#include "host/line/telnet_filter.h"
#include "host/line/utf8_decoder.h"

namespace {

using quorvane::host::CallerCharset;
using quorvane::host::CharsetSetting;
using quorvane::host::LineProtocol;
using quorvane::host::TelnetFilter;

constexpr uint8_t kIac = TelnetFilter::kIac;
constexpr uint8_t kEsc = 0x1B;
constexpr std::size_t kFifo = 16;
constexpr int64_t kStep = 50'000;
// Past every deadline the line keeps: the probe and a late report.
constexpr int64_t kSettle = CallerCharset::kLateReportMicros + CallerCharset::kFirstByteMicros +
                            CallerCharset::kNegotiationMicros + 1'000'000;
constexpr int64_t kSettleStep = 100'000;
const std::string_view kProbe(reinterpret_cast<const char*>(CallerCharset::kProbe),
                              sizeof(CallerCharset::kProbe));

enum Event : uint8_t {
  kData,            // argument + 1 bytes of the input
  kCommand,         // a negotiation the argument picks
  kSubnegotiation,  // a terminal type or character-set message
  kReport,          // ESC [ row ; column R, the column by the argument
  kLookalike,       // ESC [ and digits that end in something else
  kDoorOutput,      // argument + 1 bytes; from 16 on (argument - 15) x 64, or 16 KB and more
  kTimePasses,      // argument x 50 ms
  kControl,         // 0 the caller hangs up, 1 stops reading, 2 reads again
};

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "line protocol: %s\n", what);
  std::abort();
}

// Each write as telnet sees it from the client: whole commands and escaped
// data; its data bytes are appended to `data`.
void AppendDataOfWrite(std::string_view write, bool telnet, std::string& data) {
  if (!telnet) {
    data.append(write);
    return;
  }
  for (std::size_t i = 0; i < write.size(); ++i) {
    const auto byte = static_cast<uint8_t>(write[i]);
    if (byte != kIac) {
      data.push_back(write[i]);
      continue;
    }
    Require(i + 1 < write.size(), "a write ends inside a command");
    const auto command = static_cast<uint8_t>(write[++i]);
    if (command == kIac) {
      data.push_back(write[i]);
    } else if (command >= TelnetFilter::kWill) {
      Require(i + 1 < write.size(), "a negotiation cut short");
      ++i;
    } else if (command == TelnetFilter::kSb) {
      for (++i;; ++i) {
        Require(i + 1 < write.size(), "a subnegotiation cut short");
        if (static_cast<uint8_t>(write[i]) != kIac) continue;
        const auto next = static_cast<uint8_t>(write[++i]);
        if (next == TelnetFilter::kSe) break;
        Require(next == kIac, "IAC alone inside a subnegotiation");
      }
    } else {
      Require(false, "a command the door never sends");
    }
  }
}

// The line's side: what the caller sent waits here and comes in pieces the
// generator picks; writes are kept one by one.
class FuzzWire : public LineProtocol::Wire {
 public:
  explicit FuzzWire(uint8_t seed) : cuts_(seed) {}

  std::size_t Read(uint8_t* bytes, std::size_t count) override {
    std::size_t take = 1 + cuts_.Next() % 24;
    if (take > count) take = count;
    if (take > pending.size()) take = pending.size();
    for (std::size_t i = 0; i < take; ++i) {
      bytes[i] = pending.front();
      pending.pop_front();
    }
    return take;
  }
  bool Write(const uint8_t* bytes, std::size_t count) override {
    if (!reading) return false;
    const std::string_view write(reinterpret_cast<const char*>(bytes), count);
    if (write == kProbe) {
      ++probes;
    } else {
      AppendDataOfWrite(write, telnet, data);
    }
    return true;
  }
  // A socket reads the caller's last bytes before its end.
  bool Gone() const override { return hungUp && pending.empty(); }
  int64_t Now() override { return now; }

  bool telnet = false;
  std::deque<uint8_t> pending;
  // The door's data as the wire got it, and how often the probe went out.
  std::string data;
  int probes = 0;
  bool hungUp = false;
  bool reading = true;
  int64_t now = 0;

 private:
  quorvane::fuzzing::CutGenerator cuts_;
};

// What the caller sent, as the wire carries it and as data after telnet.
struct Caller {
  void Wire(const uint8_t* bytes, std::size_t count) {
    if (hungUp) return;
    wire->pending.insert(wire->pending.end(), bytes, bytes + count);
  }
  void Data(uint8_t byte) {
    if (hungUp) return;
    const uint8_t escaped[] = {byte, byte};
    Wire(escaped, telnet && byte == kIac ? 2 : 1);
    data.push_back(static_cast<char>(byte));
  }

  FuzzWire* wire = nullptr;
  bool telnet = false;
  bool hungUp = false;
  std::string data;
  // Where each cursor report begins in `data`, and its length.
  std::vector<std::pair<std::size_t, std::size_t>> reports;
};

void SendCommand(Caller& caller, uint8_t argument) {
  constexpr uint8_t kOptions[] = {TelnetFilter::kBinary,          TelnetFilter::kEcho,
                                  TelnetFilter::kSuppressGoAhead, TelnetFilter::kTerminalType,
                                  TelnetFilter::kCharset,         31};
  if (argument >= 24) {
    const uint8_t other[] = {kIac, static_cast<uint8_t>(241 + argument % 9)};  // NOP, GA, ...
    if (other[1] != TelnetFilter::kSb) caller.Wire(other, 2);
    return;
  }
  const uint8_t command[] = {kIac, static_cast<uint8_t>(TelnetFilter::kWill + argument % 4),
                             kOptions[argument / 4]};
  caller.Wire(command, 3);
}

void SendSubnegotiation(Caller& caller, uint8_t argument) {
  static const char* const kNames[] = {
      "ANSI",     "xterm-256color",
      "SyncTERM", "UTF-8",
      "IBM437",   "utf8",
      "KOI8-R",   "",
      "CP437",    "VT100",
      "PCANSI",   "linux",
      "ANSI-BBS", "a-terminal-type-name-far-longer-than-any-field-could-hold-at-all"};
  const char* name = kNames[argument % std::size(kNames)];
  std::string message = {static_cast<char>(kIac), static_cast<char>(TelnetFilter::kSb)};
  switch (argument / 14) {
    case 0:  // IS <name>
      message += {static_cast<char>(TelnetFilter::kTerminalType), 0};
      message += name;
      break;
    case 1:  // ACCEPTED <name>
      message += {static_cast<char>(TelnetFilter::kCharset), 2};
      message += name;
      break;
    default:  // REJECTED, or the client's own REQUEST
      message +=
          {static_cast<char>(TelnetFilter::kCharset), static_cast<char>(argument & 1 ? 3 : 1)};
      if (!(argument & 1)) message += ";UTF-8;IBM437";
      break;
  }
  std::string wire;
  for (const char c : message.substr(2)) {
    wire.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) wire.push_back(c);
  }
  wire = message.substr(0, 2) + wire;
  wire += {static_cast<char>(kIac), static_cast<char>(TelnetFilter::kSe)};
  caller.Wire(reinterpret_cast<const uint8_t*>(wire.data()), wire.size());
}

void SendText(Caller& caller, const std::string& text) {
  for (const char c : text) caller.Data(static_cast<uint8_t>(c));
}

void SendReport(Caller& caller, uint8_t argument) {
  const std::size_t start = caller.data.size();
  const std::string digits = argument & 16 ? "0000" : "";
  SendText(caller, "\x1b[" + std::to_string(argument % 3 + 1) + ";" + digits +
                       std::to_string(argument % 16 == 15 ? 123456789 : argument % 16) + "R");
  if (!caller.hungUp) caller.reports.push_back({start, caller.data.size() - start});
}

// ESC [ and up to 62 digits, a ';' among them now and then, and an end that
// makes it no report.
void SendLookalike(Caller& caller, uint8_t argument) {
  std::string text = "\x1b[";
  for (int i = 0; i < argument * 2; ++i)
    text.push_back(argument % 5 == 4 && i == argument ? ';' : static_cast<char>('0' + i % 10));
  text.push_back("x~A;["[argument % 5]);
  if (text.back() == ';' || text.back() == '[') text.push_back('q');
  SendText(caller, text);
}

std::string DropAfterCr(const std::string& bytes) {
  std::string kept;
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (!(i > 0 && bytes[i - 1] == '\r' && (bytes[i] == '\n' || bytes[i] == '\0')))
      kept.push_back(bytes[i]);
  return kept;
}

// What the door is to receive of `raw` (data after telnet, before the
// character set), the line's other two steps applied.
std::string Expected(const std::string& raw, bool utf8) {
  std::string decoded;
  if (!utf8) {
    decoded = raw;
  } else {
    quorvane::host::Utf8Decoder decoder;
    for (const char c : raw) {
      uint8_t out[quorvane::host::Utf8Decoder::kMaxOutput];
      decoded.append(reinterpret_cast<const char*>(out),
                     decoder.Push(static_cast<uint8_t>(c), out));
    }
  }
  return DropAfterCr(decoded);
}

bool StartsWith(const std::string& whole, const std::string& part) {
  return whole.compare(0, part.size(), part) == 0;
}

class Run {
 public:
  Run(const uint8_t* data, std::size_t size)
      : data_(data), size_(size), wire_(size > 0 ? data[0] : 0) {}

  void Go() {
    if (size_ < 1) return;
    const uint8_t setup = data_[0];
    constexpr CharsetSetting kSettings[] = {CharsetSetting::kCp437, CharsetSetting::kCp437,
                                            CharsetSetting::kUtf8, CharsetSetting::kAuto};
    const int charset = (setup >> 1) & 3;
    telnet_ = setup & 1;
    ansi_ = setup & 8;
    forms_ = setup & 16;
    caller_.wire = &wire_;
    caller_.telnet = telnet_;
    wire_.telnet = telnet_;
    protocol_ = LineProtocol(telnet_);
    protocol_.UseCharset(kSettings[charset], charset != 0);
    protocol_.Start(wire_);
    for (at_ = 1; at_ < size_;) {
      Step(data_[at_++]);
      DoorReads();
    }
    Settle();
    Check();
  }

 private:
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

  void DoorReads() {
    uint8_t bytes[kFifo];
    const std::size_t got = protocol_.FromWire(bytes, kFifo, wire_);
    Require(got <= kFifo, "more for the UART than its room");
    received_.append(reinterpret_cast<const char*>(bytes), got);
  }

  void DoorSends(uint8_t byte) {
    if (!firstSent_) {
      // The session's first screen clear says whether it speaks ANSI.
      firstSent_ = true;
      const std::string clear = ansi_ ? "\x1b[2J" : "\x0c";
      for (const char c : clear) DoorSends(static_cast<uint8_t>(c));
    }
    if (protocol_.ToWire(byte, wire_)) accepted_.push_back(static_cast<char>(byte));
  }

  void Step(uint8_t event) {
    const uint8_t argument = event >> 3;
    switch (static_cast<Event>(event & 7)) {
      case kData:
        for (int i = 0; i <= argument && at_ < size_; ++i) {
          uint8_t byte = Next();
          if (byte == kEsc) byte = '?';  // escapes come as reports and lookalikes
          if (!forms_) {
            caller_.Data(byte);
            continue;
          }
          const auto& form = quorvane::host::Cp437Utf8Form(byte);
          for (uint8_t k = 0; k < form.size; ++k) caller_.Data(form.bytes[k]);
        }
        break;
      case kCommand:
        if (telnet_) SendCommand(caller_, argument);
        break;
      case kSubnegotiation:
        if (telnet_) SendSubnegotiation(caller_, argument);
        break;
      case kReport:
        SendReport(caller_, argument);
        break;
      case kLookalike:
        SendLookalike(caller_, argument);
        break;
      case kDoorOutput: {
        // From 28 on, once in a run and while `auto` holds the door's bytes,
        // past all it may hold (a dear event: it is sent byte by byte).
        const bool past = argument >= 28 && !pastHeld_ && protocol_.holding();
        pastHeld_ = pastHeld_ || past;
        const std::size_t count = argument < 16 ? argument + 1u
                                  : past        ? CallerCharset::kHeldOutputSize + 16u
                                                : (argument - 15u) * 64u;
        for (std::size_t i = 0; i < count; ++i)
          DoorSends(argument < 16 ? Next() : static_cast<uint8_t>(i * 7));
        break;
      }
      case kTimePasses:
        wire_.now += argument * kStep;
        protocol_.Serve(wire_);
        break;
      case kControl:
        if (argument % 3 == 0) caller_.hungUp = wire_.hungUp = true;
        if (argument % 3 == 1) wire_.reading = false;
        if (argument % 3 == 2) wire_.reading = true;
        break;
    }
  }

  // Every deadline passes, the caller reads again, and the door takes what is left.
  void Settle() {
    wire_.reading = true;
    for (int64_t waited = 0; waited < kSettle; waited += kSettleStep) {
      wire_.now += kSettleStep;
      protocol_.Serve(wire_);
      DoorReads();
    }
    // Each round takes a FIFO's room; a round that takes nothing with bytes
    // still waiting on the wire is a line that stopped reading.
    for (;;) {
      protocol_.Serve(wire_);
      const std::size_t before = received_.size();
      const std::size_t waiting = wire_.pending.size();
      DoorReads();
      if (received_.size() > before || wire_.pending.size() < waiting) continue;
      Require(wire_.pending.empty() || wire_.Gone(), "the line stopped taking the caller's bytes");
      break;
    }
    Require(!protocol_.releasing() && !protocol_.holding(), "door bytes still held at the end");
  }

  void Check() {
    const bool utf8 = protocol_.wireBytesPerByte() == 3;
    // What went out: the probe (raw, once) and the door's bytes.
    const std::string& out = wire_.data;
    Require(wire_.probes <= 1, "the probe sent twice");
    std::string door;
    if (utf8) {
      quorvane::host::Utf8Decoder decoder;
      for (const char c : out) {
        uint8_t bytes[quorvane::host::Utf8Decoder::kMaxOutput];
        door.append(reinterpret_cast<const char*>(bytes),
                    decoder.Push(static_cast<uint8_t>(c), bytes));
      }
      Require(!decoder.open(), "a door byte's UTF-8 form cut short");
    } else {
      door = out;
    }
    Require(door == accepted_, "the door's bytes did not go out as taken");

    const std::string raw = telnet_ ? DropAfterCr(caller_.data) : caller_.data;
    // Telnet's own CR rule may shorten the data before a report; find each
    // report again in `raw` by counting what was dropped ahead of it.
    bool matched = Matches(Expected(raw, utf8));
    for (std::size_t i = 0; i < caller_.reports.size() && !matched; ++i) {
      const auto [start, length] = caller_.reports[i];
      const std::size_t at = telnet_ ? DropAfterCr(caller_.data.substr(0, start)).size() : start;
      matched = Matches(Expected(raw.substr(0, at) + raw.substr(at + length), utf8));
    }
    Require(matched, "the door did not receive the caller's data");
  }

  bool Matches(const std::string& expected) const {
    return caller_.hungUp ? StartsWith(expected, received_) : received_ == expected;
  }

  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  FuzzWire wire_;
  Caller caller_;
  LineProtocol protocol_;
  bool telnet_ = false;
  bool ansi_ = false;
  bool forms_ = false;
  bool firstSent_ = false;
  bool pastHeld_ = false;
  std::string accepted_;
  std::string received_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run(data, size).Go();
  return 0;
}
