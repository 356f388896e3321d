#pragma once
// I/O results of the runtime's file operations beside the DOS error codes.

#include <cstdint>

#include "pc/dos.h"
#include "runtime/program_halt.h"

namespace quorvane {

inline constexpr uint16_t kFileNotAssigned = 102;
inline constexpr uint16_t kFileNotOpen = 103;
inline constexpr uint16_t kSeekError = 25;  // a record before the start of the file

// The I/O result of a failed DOS call: a full disk is a short write however
// DOS reports it.
inline uint16_t IoResultOf(const pc::DosResult& r) {
  return r.ax == pc::dos_error::kDiskFull ? kShortWriteError : r.ax;
}

}  // namespace quorvane
