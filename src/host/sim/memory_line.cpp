/*
 * Moves bytes between a test and the door, with telnet nearest the wire and the character set
 * above it. Input leaves pending_ through ReceiveData, which strips telnet, and then passes
 * through charset_ unless that is plain. Output that is not passed through as it is goes by
 * PutDoorByte, and it ends in sent_ together with the telnet replies. UseCharset has to come
 * before Open, which sends the offers it selects.
 */
#include "host/sim/memory_line.h"

namespace quorvane::host {

void MemoryLine::UseCharset(CharsetSetting setting, Clock* clock, bool telnet) {
  charset_ = CallerCharset(setting, true);
  clock_ = clock;
  telnetOn_ = telnet;
  if (telnet && setting == CharsetSetting::kAuto) telnet_.AskCharset();
}

bool MemoryLine::Open() {
  if (telnetOn_) {
    uint8_t opening[TelnetFilter::kMaxOpeningSize];
    sent_.append(reinterpret_cast<const char*>(opening), telnet_.Opening(opening));
  }
  charset_.Start(Now(), telnetOn_ ? &telnet_ : nullptr);
  ServeCharset();
  return true;
}

std::size_t MemoryLine::ReceiveData(uint8_t* bytes, std::size_t room) {
  std::size_t taken = 0;
  while (taken < room && !pending_.empty()) {
    uint8_t wire = static_cast<uint8_t>(pending_.front());
    pending_.pop_front();
    if (!telnetOn_) {
      bytes[taken++] = wire;
      continue;
    }
    // One wire byte yields at most one data byte, so `taken` never passes `room`, and bytes of
    // telnet commands use up none of it.
    taken += telnet_.Input(&wire, 1, bytes + taken);
    sent_.append(reinterpret_cast<const char*>(telnet_.replies()), telnet_.replySize());
    telnet_.ClearReplies();
  }
  return taken;
}

std::size_t MemoryLine::Receive(uint8_t* bytes, std::size_t room) {
  if (charset_.plain()) return ReceiveData(bytes, room);
  ServeCharset();
  const std::size_t produced = charset_.Receive(
      bytes, room, Now(),
      [this](uint8_t* data, std::size_t count) { return ReceiveData(data, count); });
  ServeCharset();
  return produced;
}

bool MemoryLine::PutDoorByte(uint8_t byte) {
  if (!accepting_) return false;
  uint8_t wire[3];
  std::size_t count = charset_.Encode(byte, wire);
  // FFh becomes FFh FFh here and count 2; longer encodings go out unchanged.
  if (telnetOn_ && count == 1) count = TelnetFilter::EscapeOutput(byte, wire);
  sent_.append(reinterpret_cast<const char*>(wire), count);
  return true;
}

void MemoryLine::ServeCharset() {
  charset_.Serve(
      Now(),
      [this](const uint8_t* bytes, std::size_t count) {
        sent_.append(reinterpret_cast<const char*>(bytes), count);
        return true;
      },
      [this](uint8_t byte) { return PutDoorByte(byte); });
  if (charset_.TakeAnnouncement()) ++announcements_;
}

bool MemoryLine::Send(uint8_t byte) {
  if (charset_.plain() && !telnetOn_) {
    if (!accepting_) return false;
    sent_.push_back(static_cast<char>(byte));
    return true;
  }
  if (charset_.holding()) {
    ServeCharset();
    // Tested again because ServeCharset may just have ended the hold.
    if (charset_.holding()) {
      if (!charset_.HoldOutput(byte, Now())) return false;
      ServeCharset();
      return true;
    }
  }
  return PutDoorByte(byte);
}

void MemoryLine::Flush() {
  ++flushes_;
  ServeCharset();
}

}  // namespace quorvane::host
