#pragma once
// A whole buffer onto a descriptor that blocks: write() again after a short
// write or an interrupting signal. Only write() is called, so a signal
// handler may use it.

#include <cstddef>

namespace quorvane::host {

// False when the descriptor fails or takes nothing before all is written.
bool WriteAll(int fd, const void* bytes, std::size_t length);

}  // namespace quorvane::host
