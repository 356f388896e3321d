#include "pc/dos_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/dos_path.h"
#include "pc/dos.h"

namespace quorvane::pc {
namespace {

uint16_t ErrorFromErrno(int error, uint16_t notFound) {
  switch (error) {
    case ENOENT:
      return notFound;
    case ENOTDIR:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    default:
      return dos_error::kAccessDenied;
  }
}

}  // namespace

DosFiles::DosFiles(const host::Host& host) : host_(host) {}

DosFiles::~DosFiles() { CloseAll(); }

void DosFiles::CloseAll() {
  for (OpenFile& file : table_) {
    if (file.descriptor >= 0) ::close(file.descriptor);
    file = {};
  }
}

DosFiles::OpenFile* DosFiles::Lookup(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kMaxHandles) return nullptr;
  OpenFile& file = table_[handle - kFirstHandle];
  return file.descriptor >= 0 ? &file : nullptr;
}

DosFileResult DosFiles::Create(const char* name, uint16_t /*attributes*/) {
  char path[4096];
  if (host::MapDosPath(name, host_.environment, path, sizeof(path)) ==
      host::PathLookup::kPathNotFound)
    return {true, dos_error::kPathNotFound};
  for (int i = 0; i < kMaxHandles; ++i) {
    if (table_[i].descriptor >= 0) continue;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return {true, ErrorFromErrno(errno, dos_error::kPathNotFound)};
    table_[i] = {fd, 2};
    return {false, static_cast<uint16_t>(kFirstHandle + i)};
  }
  return {true, dos_error::kTooManyOpenFiles};
}

DosFileResult DosFiles::Open(const char* name, uint8_t mode) {
  const uint8_t access = mode & 0x07;
  if (access > 2) return {true, dos_error::kInvalidAccessCode};
  char path[4096];
  const host::PathLookup lookup = host::MapDosPath(name, host_.environment, path, sizeof(path));
  if (lookup == host::PathLookup::kPathNotFound) return {true, dos_error::kPathNotFound};
  if (lookup == host::PathLookup::kParentFound) return {true, dos_error::kFileNotFound};
  for (int i = 0; i < kMaxHandles; ++i) {
    if (table_[i].descriptor >= 0) continue;
    const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
    const int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0) return {true, ErrorFromErrno(errno, dos_error::kFileNotFound)};
    table_[i] = {fd, mode};
    return {false, static_cast<uint16_t>(kFirstHandle + i)};
  }
  return {true, dos_error::kTooManyOpenFiles};
}

DosFileResult DosFiles::Close(uint16_t handle) {
  OpenFile* file = Lookup(handle);
  if (!file) return {true, dos_error::kInvalidHandle};
  ::close(file->descriptor);
  *file = {};
  return {false, 0};
}

DosFileResult DosFiles::Read(uint16_t handle, void* buffer, uint16_t count) {
  OpenFile* file = Lookup(handle);
  if (!file) return {true, dos_error::kInvalidHandle};
  if ((file->mode & 0x07) == 1) return {true, dos_error::kAccessDenied};
  ssize_t got;
  do {
    got = ::read(file->descriptor, buffer, count);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return {true, dos_error::kAccessDenied};
  return {false, static_cast<uint16_t>(got)};
}

DosFileResult DosFiles::Write(uint16_t handle, const void* buffer, uint16_t count) {
  OpenFile* file = Lookup(handle);
  if (!file) return {true, dos_error::kInvalidHandle};
  if ((file->mode & 0x07) == 0) return {true, dos_error::kAccessDenied};
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(file->descriptor, static_cast<const char*>(buffer) + done,
                                count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;  // a full disk: DOS reports fewer bytes written
    done += static_cast<std::size_t>(put);
  }
  return {false, static_cast<uint16_t>(done)};
}

DosFileResult DosFiles::Seek(uint16_t handle, uint8_t origin, int32_t offset,
                             uint32_t& position) {
  OpenFile* file = Lookup(handle);
  if (!file) return {true, dos_error::kInvalidHandle};
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(file->descriptor, offset, whence);
  if (result < 0) return {true, 25};  // seek error
  position = static_cast<uint32_t>(result);
  return {false, static_cast<uint16_t>(result)};
}

}  // namespace quorvane::pc
