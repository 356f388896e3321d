#pragma once
// Enter as one key: an LF or NUL that directly follows a CR from the caller is
// dropped, whatever the caller's terminal sends for Enter (CR, CR LF, CR NUL).
// Pure bytes in, bytes out; state lives between calls, so the pair may arrive
// in two reads.

#include <cstddef>
#include <cstdint>

namespace quorvane::host {

class LineEndFilter {
 public:
  // Filters `count` bytes in place; returns how many are left.
  std::size_t Filter(uint8_t* bytes, std::size_t count);

 private:
  bool afterCr_ = false;
};

}  // namespace quorvane::host
