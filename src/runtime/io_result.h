#pragma once
// I/O results of the runtime's file operations beside the DOS error codes.

#include <cstdint>

#include "halt/program_halt.h"
#include "pc/dos.h"

namespace quorvane {

inline constexpr uint16_t kFileNotAssigned = 102;
inline constexpr uint16_t kFileNotOpen = 103;
inline constexpr uint16_t kSeekError = 25;  // a record before the start of the file

// The I/O result of a failed DOS call: a full disk is a short write however
// DOS reports it.
inline uint16_t IoResultOf(const pc::DosResult& r) {
  return r.ax == pc::dos_error::kDiskFull ? kShortWriteError : r.ax;
}

// Files the program reads, or rewrites in place, by name are disk files: a
// device or a FIFO under such a name would never end (or never start) a read,
// so its open fails as the open of a directory does. 0 for a disk file.
inline uint16_t DiskFileOnly(pc::Dos& dos, uint16_t handle) {
  constexpr uint16_t kIsDevice = 0x80;
  const pc::DosResult info = dos.DeviceInformation(handle);
  return info.ok() && (info.ax & kIsDevice) ? pc::dos_error::kAccessDenied : 0;
}

}  // namespace quorvane
