/*
 * Keeps a fixed table of open host files and carries out DOS file calls on it, turning host
 * failures into DOS error codes. Open, Create and CreateUnique follow one path: map the name, find
 * a free slot, open on the host, wrap the descriptor with Adopt, announce the share mode, then
 * Install. Until Install copies it into the table, the open file is a local that must be given to
 * Release on failure. Calls that take a handle begin with Lookup and answer error 6 when it is not
 * open. A slot is free exactly when its descriptor is negative.
 */
#include "pc/dos_files.h"

#include <cstring>

#include "host/files/dos_path.h"
#include "host/files/host_files.h"
#include "host/files/share_locks.h"
#include "pc/dos.h"

namespace quorvane::pc {
namespace {

using host::FileError;

// Access (bits 0-2) and sharing (bits 4-6) of a DOS open mode.
enum Access : uint8_t { kReadAccess = 0, kWriteAccess = 1, kReadWriteAccess = 2 };
// The mode of files made by Create and CreateUnique: access 2 (read and write), sharing 0
// (compatibility).
constexpr uint8_t kCompatibleReadWrite = 0x02;
constexpr uint8_t AccessOf(uint8_t mode) {
  return mode & 0x07;
}
// Mode 42h gives access 2 and sharing 4. The mask drops bit 7, so C2h gives the same two values.
constexpr uint8_t SharingOf(uint8_t mode) {
  return (mode >> 4) & 0x07;
}
// Tests by exclusion, so access values 3 to 7 would count as both reading and writing; Open
// refuses those before anything else looks at the mode.
constexpr bool Reads(uint8_t mode) {
  return AccessOf(mode) != kWriteAccess;
}
constexpr bool Writes(uint8_t mode) {
  return AccessOf(mode) != kReadAccess;
}

// DOS error codes used below that dos_error does not name.
constexpr uint16_t kInvalidFunction = 1;
constexpr uint16_t kNotSameDevice = 17;
constexpr uint16_t kSeekError = 25;
constexpr uint16_t kGeneralFailure = 31;
constexpr uint16_t kFileExists = 80;

DosFileResult Fail(uint16_t code) {
  return {true, code};
}
DosFileResult Done(uint16_t ax = 0) {
  return {false, ax};
}

// `missing` is the code for a name that does not exist: 2 where a file was
// named, 3 where the directory on the way is missing.
uint16_t DosErrorFor(FileError error, uint16_t missing) {
  // With `missing` = 2, kNotFound becomes 2 but kNotDirectory stays 3: a path component that is no
  // directory is a path error whatever the caller was looking for.
  switch (error) {
    case FileError::kNone:
      return 0;
    case FileError::kNotFound:
      return missing;
    case FileError::kNotDirectory:
      return dos_error::kPathNotFound;
    case FileError::kIsDirectory:
    case FileError::kAccessDenied:
      return dos_error::kAccessDenied;
    case FileError::kTooManyOpen:
      return dos_error::kTooManyOpenFiles;
    case FileError::kNoSpace:
      return dos_error::kDiskFull;
    case FileError::kExists:
      return kFileExists;
    case FileError::kCrossDevice:
      return kNotSameDevice;
    case FileError::kInterrupted:
    case FileError::kIo:
      return kGeneralFailure;
  }
  return kGeneralFailure;
}

}  // namespace

DosFiles::DosFiles(const host::Host& host) : host_(host) {}

DosFiles::~DosFiles() {
  CloseAll();
}

// Closes the marker as well as the main descriptor, then resets the entry to its defaults; the -1
// in `descriptor` is what makes a table slot free again. Works on a table entry, a free one
// included, and on a local that was never installed.
void DosFiles::Release(OpenFile& file) {
  if (file.markerDescriptor >= 0) host::CloseFile(file.markerDescriptor);
  if (file.descriptor >= 0) host::CloseFile(file.descriptor);
  file = {};
}

void DosFiles::CloseAll() {
  for (OpenFile& file : table_) Release(file);
}

// Handles 5 to 24 map to slots 0 to 19. The standard handles 0 to 4, numbers from 25 up and closed
// slots give null.
DosFiles::OpenFile* DosFiles::Lookup(uint16_t handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kMaxHandles) return nullptr;
  OpenFile& file = table_[handle - kFirstHandle];
  return file.descriptor >= 0 ? &file : nullptr;
}

// The lowest free slot, so a closed handle's number is the first to be used again; -1 when all 20
// are taken.
int DosFiles::FreeSlot() const {
  for (int i = 0; i < kMaxHandles; ++i)
    if (table_[i].descriptor < 0) return i;
  return -1;
}

// A marker descriptor opened here is stored in `file` before the outcome is known, so the caller's
// Release closes it after a refusal.
bool DosFiles::TakeShareMode(OpenFile& file, const char* hostPath, uint8_t mode) {
  int markers = file.descriptor;
  if (!Reads(mode)) {
    // The markers are shared locks, which need a descriptor open for reading.
    const host::FileResult opened = host::OpenFile(hostPath, host::FileAccess::kRead);
    if (!opened.ok()) return true;  // nothing can be announced: nothing is enforced
    file.markerDescriptor = markers = static_cast<int>(opened.value);
  }
  const host::LockOutcome outcome = host::TakeShareMode(
      markers, Reads(mode), Writes(mode), static_cast<host::DosSharing>(SharingOf(mode)));
  // Only a refusal stops the open. Where the file system takes no locks, the outcome is not
  // kRefused and the open goes ahead without sharing rules.
  return outcome != host::LockOutcome::kRefused;
}

// From here on the table owns the descriptors. `slot` must come from FreeSlot, since the old entry
// is overwritten without being closed. Slot 0 is returned as handle 5.
DosFileResult DosFiles::Install(int slot, const OpenFile& file) {
  table_[slot] = file;
  return Done(static_cast<uint16_t>(kFirstHandle + slot));
}

// A host descriptor as a DOS open in `mode`.
DosFiles::OpenFile DosFiles::Adopt(int descriptor, uint8_t mode, host::FileStatus& status) {
  // `status` is filled for the caller as well, which needs it for its directory, read-only and
  // size tests.
  OpenFile file;
  file.descriptor = descriptor;
  file.mode = mode;
  host::StatusOf(descriptor, status);
  file.isDevice = !status.isRegular && !status.isDirectory;
  return file;
}

DosFileResult DosFiles::Open(const char* name, uint8_t mode) {
  // Refuses access 3 to 7, sharing 5 to 7 and a set bit 3, before the path is looked at. 42h
  // passes; 03h and 52h do not. Bit 7 is ignored.
  if (AccessOf(mode) > kReadWriteAccess || SharingOf(mode) > 4 || (mode & 0x08))
    return Fail(dos_error::kInvalidAccessCode);
  char path[kHostPathSize];
  const host::PathLookup lookup = host::MapDosPath(name, host_.environment, path, sizeof(path));
  if (lookup == host::PathLookup::kPathNotFound) return Fail(dos_error::kPathNotFound);
  if (lookup == host::PathLookup::kParentFound) return Fail(dos_error::kFileNotFound);
  // Looked for before the host file is opened, so a full table fails with nothing to close.
  const int slot = FreeSlot();
  if (slot < 0) return Fail(dos_error::kTooManyOpenFiles);

  const auto access = AccessOf(mode) == kReadAccess    ? host::FileAccess::kRead
                      : AccessOf(mode) == kWriteAccess ? host::FileAccess::kWrite
                                                       : host::FileAccess::kReadWrite;
  const host::FileResult opened = host::OpenFile(path, access);
  if (!opened.ok()) return Fail(DosErrorFor(opened.error, dos_error::kFileNotFound));
  host::FileStatus status;
  OpenFile file = Adopt(static_cast<int>(opened.value), mode, status);
  // Tested on the open descriptor, because the host can open a directory for reading and lets a
  // privileged user write to a file without write permission bits. Neither may become a DOS handle
  // here.
  if (status.isDirectory || (Writes(mode) && status.isRegular && status.readOnly())) {
    Release(file);
    return Fail(dos_error::kAccessDenied);
  }
  if (!TakeShareMode(file, path, mode)) {
    Release(file);
    return Fail(dos_error::kSharingViolation);
  }
  return Install(slot, file);
}

DosFileResult DosFiles::Create(const char* name, uint16_t /*attributes*/) {
  char path[kHostPathSize];
  // Only a missing directory stops a create; kParentFound is the normal case of a new file.
  if (host::MapDosPath(name, host_.environment, path, sizeof(path)) ==
      host::PathLookup::kPathNotFound)
    return Fail(dos_error::kPathNotFound);
  // Must come before the host call: with a full table, no empty file is left behind.
  const int slot = FreeSlot();
  if (slot < 0) return Fail(dos_error::kTooManyOpenFiles);

  // An existing file is cut only once no other open refuses the create.
  const host::FileResult opened = host::OpenOrCreateFile(path);
  // A missing file would have been created, so "not found" here can only concern the directory: 3,
  // not 2.
  if (!opened.ok()) return Fail(DosErrorFor(opened.error, dos_error::kPathNotFound));
  host::FileStatus status;
  OpenFile file = Adopt(static_cast<int>(opened.value), kCompatibleReadWrite, status);
  // Creating over a read-only file is refused before the cut, so its contents stay.
  if (status.isRegular && status.readOnly()) {
    Release(file);
    return Fail(dos_error::kAccessDenied);
  }
  if (!TakeShareMode(file, path, file.mode)) {
    Release(file);
    return Fail(dos_error::kSharingViolation);
  }
  // Devices are not cut, and a new or empty file has nothing to cut.
  if (status.isRegular && status.size > 0) {
    const host::FileResult cut = host::TruncateFile(file.descriptor, 0);
    if (!cut.ok()) {
      Release(file);
      return Fail(DosErrorFor(cut.error, dos_error::kAccessDenied));
    }
  }
  return Install(slot, file);
}

DosFileResult DosFiles::CreateUnique(char* path, std::size_t capacity, uint16_t /*attributes*/) {
  const std::size_t length = std::strlen(path);
  // Nine bytes are the name with its terminator. A `path` of 8 characters needs a capacity of 17;
  // 16 is refused.
  if (length + 9 > capacity) return Fail(dos_error::kPathNotFound);
  // The lookup gets one byte less than the array holds, which leaves room for the slash added
  // below. An empty `path` skips the lookup and leaves `directory` empty, for the current
  // directory.
  char directory[kHostPathSize] = "";
  const host::PathLookup lookup =
      length ? host::MapDosPath(path, host_.environment, directory, sizeof(directory) - 1)
             : host::PathLookup::kFound;
  if (lookup != host::PathLookup::kFound) return Fail(dos_error::kPathNotFound);
  host::FileStatus status;
  // The lookup also finds plain files, so the name must be shown to be a directory.
  if (length && (!host::StatusOfPath(directory, status).ok() || !status.isDirectory))
    return Fail(dos_error::kPathNotFound);
  std::size_t directoryLength = length ? std::strlen(directory) : 0;
  if (directoryLength && directory[directoryLength - 1] != '/') {
    directory[directoryLength++] = '/';
    directory[directoryLength] = 0;
  }
  const int slot = FreeSlot();
  if (slot < 0) return Fail(dos_error::kTooManyOpenFiles);

  char name[9];
  const host::FileResult created = host::CreateUniqueFile(directory, name);
  if (!created.ok()) return Fail(DosErrorFor(created.error, dos_error::kPathNotFound));
  OpenFile file = Adopt(static_cast<int>(created.value), kCompatibleReadWrite, status);
  char hostPath[kHostPathSize];
  std::memcpy(hostPath, directory, directoryLength);
  // Copies all nine bytes, which also ends `hostPath`; the copy before it brings no terminator.
  std::memcpy(hostPath + directoryLength, name, sizeof(name));
  TakeShareMode(file, hostPath, file.mode);  // a new file: nobody else holds it
  // Written only after the file exists, so a failed call leaves the caller's `path` as it was.
  std::memcpy(path + length, name, sizeof(name));
  return Install(slot, file);
}

// The slot is emptied even when the host reports an error on closing. The caller gets that error,
// but the handle is gone and a second Close answers 6.
DosFileResult DosFiles::Close(uint16_t handle) {
  OpenFile* file = Lookup(handle);
  if (!file) return Fail(dos_error::kInvalidHandle);
  if (file->markerDescriptor >= 0) host::CloseFile(file->markerDescriptor);
  const host::FileResult closed = host::CloseFile(file->descriptor);
  *file = {};
  if (!closed.ok()) return Fail(DosErrorFor(closed.error, dos_error::kAccessDenied));
  return Done();
}

DosFileResult DosFiles::Read(uint16_t handle, void* buffer, uint16_t count) {
  OpenFile* file = Lookup(handle);
  if (!file) return Fail(dos_error::kInvalidHandle);
  // Decided from the DOS mode, so the host is not asked to read a write-only open.
  if (!Reads(file->mode)) return Fail(dos_error::kAccessDenied);
  const host::FileResult got = host::ReadFile(file->descriptor, buffer, count);
  if (!got.ok()) return Fail(DosErrorFor(got.error, dos_error::kAccessDenied));
  return Done(static_cast<uint16_t>(got.value));
}

DosFileResult DosFiles::Write(uint16_t handle, const void* buffer, uint16_t count) {
  OpenFile* file = Lookup(handle);
  if (!file) return Fail(dos_error::kInvalidHandle);
  if (!Writes(file->mode)) return Fail(dos_error::kAccessDenied);
  if (count == 0) {
    // Moving by 0 from the current position only asks where the pointer is. With the pointer at 40
    // in a file of 100 bytes, the cut leaves 40. A failed seek is passed on as the result of the
    // cut.
    const host::FileResult here = host::SeekFile(file->descriptor, 0, host::SeekOrigin::kCurrent);
    const host::FileResult cut =
        here.ok() ? host::TruncateFile(file->descriptor, here.value) : here;
    if (!cut.ok()) return Fail(DosErrorFor(cut.error, dos_error::kAccessDenied));
    return Done(0);
  }
  const host::FileResult put = host::WriteFile(file->descriptor, buffer, count);
  if (!put.ok()) return Fail(DosErrorFor(put.error, dos_error::kAccessDenied));
  return Done(static_cast<uint16_t>(put.value));  // short on a full disk
}

// `offset` is signed, so -10 with origin 2 means ten bytes before the end. `position` is written
// only on success.
DosFileResult DosFiles::Seek(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position) {
  OpenFile* file = Lookup(handle);
  if (!file) return Fail(dos_error::kInvalidHandle);
  if (origin > 2) return Fail(kInvalidFunction);
  const auto from = origin == 0   ? host::SeekOrigin::kStart
                    : origin == 1 ? host::SeekOrigin::kCurrent
                                  : host::SeekOrigin::kEnd;
  const host::FileResult moved = host::SeekFile(file->descriptor, offset, from);
  if (!moved.ok()) return Fail(kSeekError);
  position = static_cast<uint32_t>(moved.value);
  // AX has room for the low 16 bits only: at offset 70000 `position` is 70000 and AX is 4464.
  return Done(static_cast<uint16_t>(moved.value));
}

DosFileResult DosFiles::Commit(uint16_t handle) {
  OpenFile* file = Lookup(handle);
  if (!file) return Fail(dos_error::kInvalidHandle);
  const host::FileResult synced = host::SyncFile(file->descriptor);
  if (!synced.ok()) return Fail(DosErrorFor(synced.error, dos_error::kAccessDenied));
  return Done();
}

DosFileResult DosFiles::Delete(const char* name) {
  char path[kHostPathSize];
  const host::PathLookup lookup = host::MapDosPath(name, host_.environment, path, sizeof(path));
  if (lookup == host::PathLookup::kPathNotFound) return Fail(dos_error::kPathNotFound);
  if (lookup == host::PathLookup::kParentFound) return Fail(dos_error::kFileNotFound);
  host::FileStatus status;
  // The host decides a removal by the directory's permissions, not the file's, so the read-only
  // rule has to be applied here. If the status cannot be had, RemoveFile goes ahead and its own
  // error is reported.
  if (host::StatusOfPath(path, status).ok() && (status.isDirectory || status.readOnly()))
    return Fail(dos_error::kAccessDenied);
  const host::FileResult removed = host::RemoveFile(path);
  if (!removed.ok()) return Fail(DosErrorFor(removed.error, dos_error::kFileNotFound));
  return Done();
}

DosFileResult DosFiles::Rename(const char* from, const char* to) {
  char source[kHostPathSize];
  const host::PathLookup found = host::MapDosPath(from, host_.environment, source, sizeof(source));
  if (found == host::PathLookup::kPathNotFound) return Fail(dos_error::kPathNotFound);
  if (found == host::PathLookup::kParentFound) return Fail(dos_error::kFileNotFound);
  char target[kHostPathSize];
  // The target need not exist, but its directory must.
  if (host::MapDosPath(to, host_.environment, target, sizeof(target)) ==
      host::PathLookup::kPathNotFound)
    return Fail(dos_error::kPathNotFound);
  host::FileStatus status;
  if (host::StatusOfPath(target, status).ok() && status.isDirectory)
    return Fail(dos_error::kAccessDenied);
  const host::FileResult renamed = host::RenameFile(source, target);
  if (!renamed.ok()) return Fail(DosErrorFor(renamed.error, dos_error::kPathNotFound));
  return Done();
}

DosFileResult DosFiles::DeviceInformation(uint16_t handle) {
  const OpenFile* file = Lookup(handle);
  if (!file) return Fail(dos_error::kInvalidHandle);
  constexpr uint16_t kIsDevice = 0x80;
  constexpr uint16_t kDriveC = 2;
  // Anything that is not a device reports C:, whatever drive its name was opened with.
  return Done(file->isDevice ? kIsDevice : kDriveC);
}

DosFileResult DosFiles::LockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Lookup(handle);
  if (!file) return Fail(dos_error::kInvalidHandle);
  // A handle opened for reading only gets 5, before the host is asked for a lock.
  if (!Writes(file->mode)) return Fail(dos_error::kAccessDenied);
  switch (host::LockRegion(file->descriptor, offset, length)) {
    case host::LockOutcome::kTaken:
      return Done();
    case host::LockOutcome::kRefused:
      return Fail(dos_error::kLockViolation);
    case host::LockOutcome::kUnsupported:
      return Done();  // nothing is enforced where the file system takes no locks
  }
  return Fail(dos_error::kLockViolation);
}

DosFileResult DosFiles::UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  OpenFile* file = Lookup(handle);
  if (!file) return Fail(dos_error::kInvalidHandle);
  // Succeeds for any open handle, which matches LockRegion reporting success where no lock could
  // be taken.
  host::UnlockRegion(file->descriptor, offset, length);
  return Done();
}

}  // namespace quorvane::pc
