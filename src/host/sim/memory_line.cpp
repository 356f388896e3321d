/*
 * Puts the line protocol between two in-memory buffers: injected bytes wait in pending_ and
 * written bytes collect in sent_. Open, Receive, Send and Flush hand the protocol this object as
 * its wire, through which it reaches Read and Write.
 */
#include "host/sim/memory_line.h"

namespace quorvane::host {

void MemoryLine::UseCharset(CharsetSetting setting, Clock* clock, bool telnet) {
  protocol_ = LineProtocol(telnet);
  protocol_.UseCharset(setting, true);
  clock_ = clock;
}

bool MemoryLine::Open() {
  protocol_.Start(*this);
  CountAnnouncement();
  return true;
}

std::size_t MemoryLine::Read(uint8_t* bytes, std::size_t count) {
  std::size_t taken = 0;
  for (; taken < count && !pending_.empty(); ++taken) {
    bytes[taken] = static_cast<uint8_t>(pending_.front());
    pending_.pop_front();
  }
  return taken;
}

// A caller who does not read takes nothing, as a real line's full buffer.
bool MemoryLine::Write(const uint8_t* bytes, std::size_t count) {
  if (!accepting_) return false;
  sent_.append(reinterpret_cast<const char*>(bytes), count);
  return true;
}

std::size_t MemoryLine::Receive(uint8_t* bytes, std::size_t room) {
  const std::size_t produced = protocol_.FromWire(bytes, room, *this);
  CountAnnouncement();
  return produced;
}

bool MemoryLine::Send(uint8_t byte) {
  const bool taken = protocol_.ToWire(byte, *this);
  CountAnnouncement();
  return taken;
}

void MemoryLine::Flush() {
  ++flushes_;
  protocol_.Serve(*this);
  CountAnnouncement();
}

// Runs after each of those four calls into the protocol, and takes at most one announcement each
// time.
void MemoryLine::CountAnnouncement() {
  if (protocol_.TakeAnnouncement()) ++announcements_;
}

}  // namespace quorvane::host
