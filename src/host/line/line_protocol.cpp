#include "host/line/line_protocol.h"

#include <cstring>

#include "host/line/cp437.h"

namespace quorvane::host {

LineProtocol::LineProtocol(bool telnet) : telnetOn_(telnet) {}

void LineProtocol::UseCharset(CharsetSetting setting, bool chosen) {
  charset_ = CallerCharset(setting, chosen);
  if (setting == CharsetSetting::kAuto && telnetOn_) telnet_.AskCharset();
}

void LineProtocol::Start(Wire& wire) {
  if (tap_) tap_->LineUp();
  if (telnetOn_) {
    uint8_t opening[TelnetFilter::kMaxOpeningSize];
    wire.Write(opening, telnet_.Opening(opening));
    wire.Push();
  }
  charset_.Start(wire.Now(), telnetOn_ ? &telnet_ : nullptr);
  Serve(wire);
}

// The probe goes out raw and at once, ahead of the door's held bytes, which
// follow in order once the choice is made.
void LineProtocol::Serve(Wire& wire) {
  if (charset_.plain()) return;
  charset_.Serve(
      wire.Now(),
      [&wire](const uint8_t* bytes, std::size_t count) {
        wire.Write(bytes, count);  // the probe: no FFh to double
        wire.Push();
        return true;
      },
      [this, &wire](uint8_t byte) { return PutDoorByte(byte, wire); });
}

std::size_t LineProtocol::FromWire(uint8_t* bytes, std::size_t room, Wire& wire) {
  Serve(wire);
  // A dropped line end leaves room: read on while the reads come back full.
  std::size_t produced = 0;
  while (produced < room && !wire.Gone()) {
    const std::size_t want = room - produced;
    const std::size_t got = CharsetFromWire(bytes + produced, want, wire);
    produced += lineEnds_.Filter(bytes + produced, got);
    if (got < want) break;
  }
  if (tap_ && produced > 0) tap_->FromCaller(bytes, produced);
  Serve(wire);
  return produced;
}

// The caller's character set on the data telnet leaves.
std::size_t LineProtocol::CharsetFromWire(uint8_t* bytes, std::size_t room, Wire& wire) {
  if (charset_.plain()) return TelnetFromWire(bytes, room, wire);
  const std::size_t produced =
      charset_.Receive(bytes, room, wire.Now(), [this, &wire](uint8_t* data, std::size_t count) {
        return wire.Gone() ? 0 : TelnetFromWire(data, count, wire);
      });
  if (wire.Gone()) charset_.InputEnded();
  return produced;
}

std::size_t LineProtocol::TelnetFromWire(uint8_t* bytes, std::size_t room, Wire& wire) {
  if (!telnetOn_) return wire.Read(bytes, room);
  // Each wire byte gives at most one data byte, so reading no more than the
  // room left never loses one; commands alone give nothing, so read on.
  std::size_t produced = 0;
  while (produced < room && !wire.Gone()) {
    uint8_t raw[64];
    const std::size_t want = room - produced < sizeof(raw) ? room - produced : sizeof(raw);
    const std::size_t got = wire.Read(raw, want);
    produced += telnet_.Input(raw, got, bytes + produced);
    if (telnet_.replySize() > 0) {
      wire.Write(telnet_.replies(), telnet_.replySize());
      telnet_.ClearReplies();
    }
    if (got < want) break;
  }
  return produced;
}

bool LineProtocol::ToWire(uint8_t byte, Wire& wire) {
  if (charset_.holding()) {
    Serve(wire);
    if (charset_.holding()) {
      if (!charset_.HoldOutput(byte, wire.Now())) return false;
      Serve(wire);
      return true;
    }
  }
  return PutDoorByte(byte, wire);
}

bool LineProtocol::PutDoorByte(uint8_t byte, Wire& wire) {
  uint8_t out[kMaxWireBytes];
  std::size_t count = charset_.Encode(byte, out);
  if (telnetOn_ && count == 1) count = TelnetFilter::EscapeOutput(byte, out);
  if (!wire.Write(out, count)) return false;
  if (tap_) tap_->ToCaller(&byte, 1);
  return true;
}

// With telnet every byte may take two, in UTF-8 three (and no UTF-8 form has
// an FFh to double).
std::size_t LineProtocol::wireBytesPerByte() const {
  if (charset_.utf8()) return 3;
  return telnetOn_ ? 2 : 1;
}

std::size_t LineProtocol::Encode(const uint8_t* bytes, std::size_t count, uint8_t* out) {
  if (tap_) tap_->ToCaller(bytes, count);
  std::size_t size = 0;
  if (charset_.utf8()) {
    // Room for three each: every form is copied whole.
    for (std::size_t i = 0; i < count; ++i) {
      const Utf8Form& form = Cp437Utf8Form(bytes[i]);
      std::memcpy(out + size, form.bytes, sizeof(form.bytes));
      size += form.size;
    }
    return size;
  }
  if (!telnetOn_) {
    std::memcpy(out, bytes, count);
    return count;
  }
  for (std::size_t i = 0; i < count; ++i) size += TelnetFilter::EscapeOutput(bytes[i], out + size);
  return size;
}

}  // namespace quorvane::host
