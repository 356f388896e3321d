#pragma once
// DOS services (INT 21h) that take or give buffers and names, as typed calls:
// each returns the carry flag and AX as DOS would. Names are zero-terminated
// DOS paths; the host maps them onto its file system.

#include <cstddef>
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

// The file calls the program made, newest last: what a test or a benchmark
// looks at to count DOS calls per byte. Fixed size; the oldest entries go.
class DosCallLog {
 public:
  struct Call {
    uint8_t function = 0;  // AH
    uint8_t al = 0;        // the open mode, the seek origin
    uint16_t count = 0;    // bytes asked to read or write
    DosResult result;
  };
  static constexpr int kCapacity = 256;

  void Add(const Call& call);
  void Clear() { size_ = 0, next_ = 0; }
  int size() const { return size_; }
  // 0 is the oldest entry kept.
  const Call& operator[](int index) const;
  int Count(uint8_t function) const;

 private:
  Call calls_[kCapacity];
  int size_ = 0;
  int next_ = 0;
};

class Dos {
 public:
  Dos(Pc& pc, const host::Host& host);

  // 30h: AL major, AH minor.
  uint16_t GetVersion() const;
  // 3Ch: an existing file is cut to length 0, once no other open refuses it.
  DosResult Create(const char* name, uint16_t attributes = 0);
  // 3Dh: mode bits 0-2 access (0 read, 1 write, 2 read/write), bits 4-6 sharing
  // (0 compatibility, 1 deny all, 2 deny write, 3 deny read, 4 deny none).
  DosResult Open(const char* name, uint8_t mode);
  // 3Eh
  DosResult Close(uint16_t handle);
  // 3Fh: AX = bytes read.
  DosResult Read(uint16_t handle, void* buffer, uint16_t count);
  // 40h: AX = bytes written (fewer than asked on a full disk); 0 bytes cut the
  // file at the file pointer.
  DosResult Write(uint16_t handle, const void* buffer, uint16_t count);
  // 41h
  DosResult Delete(const char* name);
  // 42h: origin 0 start, 1 current, 2 end; `position` gets the new offset.
  DosResult MoveFilePointer(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position);
  // 44h AL=00h, IOCTL get device information: AX bit 7 set for a device.
  DosResult DeviceInformation(uint16_t handle);
  // 56h: replaces an existing file of the new name (see dos_files.h).
  DosResult Rename(const char* from, const char* to);
  // 5Ah: `path` holds a directory ending in a backslash (or nothing for the
  // current one); the new file's name is appended. `capacity` is its room.
  DosResult CreateUnique(char* path, std::size_t capacity, uint16_t attributes = 0);
  // 5Ch AL=00h: refused at once with 33 while another open of the file (of any
  // program, this one included) holds an overlapping lock.
  DosResult LockRegion(uint16_t handle, uint32_t offset, uint32_t length);
  // 5Ch AL=01h
  DosResult UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length);
  // 68h: returns once the file's data is on the disk.
  DosResult Commit(uint16_t handle);

  DosFiles& files() { return files_; }
  DosCallLog& callLog() { return callLog_; }

  // Not DOS calls: words for the sysop about a path the program could not
  // find (host/files/dos_path_note.h). How this machine spells `name` on disk, and
  // one UTF-8 line saying where it was looked for and by which setting.
  void HostSpelling(const char* name, char* out, std::size_t outSize) const;
  void DescribeLookup(const char* name, char* out, std::size_t outSize) const;

  // The running program's open mode for record files (its runtime library's
  // file-mode byte), kept here so that every power-on starts with 02h: read and
  // write, compatibility sharing. The shared-mode text driver changes it only
  // around its own opens.
  uint8_t fileOpenMode = kDefaultFileOpenMode;
  static constexpr uint8_t kDefaultFileOpenMode = 0x02;

 private:
  DosResult Record(uint8_t function, uint8_t al, uint16_t count, DosFileResult result);

  Pc& pc_;
  const host::Host& host_;
  DosFiles files_;
  DosCallLog callLog_;
};

}  // namespace quorvane::pc
