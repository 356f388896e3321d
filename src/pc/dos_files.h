#pragma once
// The DOS file table: handles onto host files, with access and sharing modes.

#include <cstdint>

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
  DosFileResult Open(const char* name, uint8_t mode);
  DosFileResult Close(uint16_t handle);
  DosFileResult Read(uint16_t handle, void* buffer, uint16_t count);
  DosFileResult Write(uint16_t handle, const void* buffer, uint16_t count);
  DosFileResult Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position);
  // Closes every handle (the program has ended).
  void CloseAll();

  static constexpr int kFirstHandle = 5;  // 0-4 are the standard devices
  static constexpr int kMaxHandles = 20;

 private:
  struct OpenFile {
    int descriptor = -1;
    uint8_t mode = 0;
  };
  OpenFile* Lookup(uint16_t handle);

  const host::Host& host_;
  OpenFile table_[kMaxHandles];
};

}  // namespace quorvane::pc
