#pragma once
// The DOS file table: handles onto host files, with the access and sharing
// modes of DOS kept across processes (host/files/share_locks.h), DOS paths mapped
// onto the host (host/files/dos_path.h), and DOS error codes for every failure.
//
// Where this DOS differs from MS-DOS, for the door's sake:
// - Rename (56h) replaces an existing file of the new name in one step (the
//   new file takes the old one's permission bits).
// - Lock region (5Ch) can wait for another process's lock to go (the sharing
//   retry of DOS, without a limit), for short updates such as one log line.
// - A file without any write permission bit has the read-only attribute:
//   opening it for writing, creating it anew or deleting it is refused with
//   access denied, for every user.

#include <cstddef>
#include <cstdint>

#include "host/files/host_files.h"
#include "host/host.h"

namespace quorvane::pc {

struct DosFileResult {
  bool carry = false;
  uint16_t ax = 0;
};

class DosFiles {
 public:
  explicit DosFiles(const host::Host& host);
  ~DosFiles();
  DosFiles(const DosFiles&) = delete;
  DosFiles& operator=(const DosFiles&) = delete;

  DosFileResult Create(const char* name, uint16_t attributes);
  // `path` holds a directory (ending in a separator, or empty); the name of the
  // new file is appended to it. `capacity` is the room in `path`.
  DosFileResult CreateUnique(char* path, std::size_t capacity, uint16_t attributes);
  DosFileResult Open(const char* name, uint8_t mode);
  DosFileResult Close(uint16_t handle);
  DosFileResult Read(uint16_t handle, void* buffer, uint16_t count);
  // A write of 0 bytes cuts the file at the file pointer.
  DosFileResult Write(uint16_t handle, const void* buffer, uint16_t count);
  DosFileResult Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position);
  // Returns once the file's data is on the disk.
  DosFileResult Commit(uint16_t handle);
  DosFileResult Delete(const char* name);
  DosFileResult Rename(const char* from, const char* to);
  // 44h AL=00h: AX bit 7 set for a device (anything but a regular file: a
  // character device, a FIFO, a socket), else the drive number (2, C:).
  DosFileResult DeviceInformation(uint16_t handle);
  // 5Ch AL=00h: refused with 33 at once while another open of the file holds
  // an overlapping lock.
  DosFileResult LockRegion(uint16_t handle, uint32_t offset, uint32_t length);
  DosFileResult UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length);
  // Closes every handle (the program has ended).
  void CloseAll();

  static constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
  static constexpr int kMaxHandles = 20;
  static constexpr std::size_t kHostPathSize = 4096;

 private:
  struct OpenFile {
    int descriptor = -1;
    int markerDescriptor = -1;  // a second, read-only descriptor for a write-only open
    uint8_t mode = 0;
    bool isDevice = false;
  };
  OpenFile* Lookup(uint16_t handle);
  static OpenFile Adopt(int descriptor, uint8_t mode, host::FileStatus& status);
  int FreeSlot() const;
  // Announces the open's access and sharing; false when another open refuses it.
  bool TakeShareMode(OpenFile& file, const char* hostPath, uint8_t mode);
  DosFileResult Install(int slot, const OpenFile& file);
  void Release(OpenFile& file);

  const host::Host& host_;
  OpenFile table_[kMaxHandles];
};

}  // namespace quorvane::pc
