/*
 * Compacts the caller's bytes in place; kept never passes i, so no unread byte is overwritten.
 */
#include "host/line/line_end_filter.h"

namespace quorvane::host {
namespace {

constexpr uint8_t kNul = 0x00;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kCr = 0x0D;

}  // namespace

std::size_t LineEndFilter::Filter(uint8_t* bytes, std::size_t count) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    const bool pairedWithCr = afterCr_ && (byte == kLf || byte == kNul);
    // A dropped byte clears the flag too: CR LF LF keeps its second LF.
    afterCr_ = byte == kCr;
    if (!pairedWithCr) bytes[kept++] = byte;
  }
  return kept;
}

}  // namespace quorvane::host
