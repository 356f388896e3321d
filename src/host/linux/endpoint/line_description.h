#pragma once
// A caller's line in a few words for `quorvane list`: "telnet 203.0.113.5:51234"
// for a socket (its peer), "COM1 /dev/ttyS0" for a terminal device, else the
// port and what QUORVANE_COM<n> names.

#include <cstddef>

#include "host/host.h"
#include "host/serial_line.h"

namespace quorvane::host {

// `line` may be nullptr (nothing attached). Writes a zero-terminated text.
void DescribeLine(int com, const SerialLine* line, const Environment& environment, char* out,
                  std::size_t outSize);

}  // namespace quorvane::host
