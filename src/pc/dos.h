#pragma once
// DOS services (INT 21h) that take or give buffers and names, as typed calls:
// each returns the carry flag and AX as DOS would. Names are zero-terminated
// DOS paths; the host maps them onto its file system.

#include <cstdint>

#include "host/host.h"
#include "pc/dos_files.h"

namespace quorvane::pc {

class Pc;

struct DosResult {
  bool carry = false;  // set on failure
  uint16_t ax = 0;     // the result, or the DOS error code when carry is set
  bool ok() const { return !carry; }
};

namespace dos_error {
inline constexpr uint16_t kFileNotFound = 2;
inline constexpr uint16_t kPathNotFound = 3;
inline constexpr uint16_t kTooManyOpenFiles = 4;
inline constexpr uint16_t kAccessDenied = 5;
inline constexpr uint16_t kInvalidHandle = 6;
inline constexpr uint16_t kInvalidAccessCode = 12;
inline constexpr uint16_t kInvalidDrive = 15;
inline constexpr uint16_t kSharingViolation = 32;
inline constexpr uint16_t kLockViolation = 33;
inline constexpr uint16_t kDiskFull = 39;  // reported by the door as a short write
}  // namespace dos_error

class Dos {
 public:
  Dos(Pc& pc, const host::Host& host);

  // 30h: AL major, AH minor.
  uint16_t GetVersion() const;
  // 3Ch
  DosResult Create(const char* name, uint16_t attributes = 0);
  // 3Dh: mode bits 0-2 access (0 read, 1 write, 2 read/write), bits 4-6 sharing.
  DosResult Open(const char* name, uint8_t mode);
  // 3Eh
  DosResult Close(uint16_t handle);
  // 3Fh: AX = bytes read.
  DosResult Read(uint16_t handle, void* buffer, uint16_t count);
  // 40h: AX = bytes written (fewer than asked on a full disk).
  DosResult Write(uint16_t handle, const void* buffer, uint16_t count);
  // 42h: origin 0 start, 1 current, 2 end; `position` gets the new offset.
  DosResult MoveFilePointer(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position);

  DosFiles& files() { return files_; }

 private:
  Pc& pc_;
  const host::Host& host_;
  DosFiles files_;
};

}  // namespace quorvane::pc
