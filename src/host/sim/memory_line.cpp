#include "host/sim/memory_line.h"

namespace quorvane::host {

std::size_t MemoryLine::Receive(uint8_t* bytes, std::size_t room) {
  std::size_t taken = 0;
  while (taken < room && !pending_.empty()) {
    bytes[taken++] = static_cast<uint8_t>(pending_.front());
    pending_.pop_front();
  }
  return taken;
}

bool MemoryLine::Send(uint8_t byte) {
  if (!accepting_) return false;
  sent_.push_back(static_cast<char>(byte));
  return true;
}

}  // namespace quorvane::host
