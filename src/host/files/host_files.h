#pragma once
// The host side of the DOS file services: files by host path, as descriptors.
// Results carry a host-neutral error so the DOS layer can turn it into a DOS
// error code without knowing errno.

#include <cstddef>
#include <cstdint>

namespace quorvane::host {

enum class FileError : uint8_t {
  kNone,
  kNotFound,      // no such file or directory
  kNotDirectory,  // a name on the way is a file
  kIsDirectory,
  kAccessDenied,
  kTooManyOpen,
  kNoSpace,  // the disk or the file size limit is full
  kExists,
  kCrossDevice,
  kInterrupted,  // a signal arrived while waiting
  kIo,           // any other failure of the device or file system
};

struct FileResult {
  int64_t value = 0;  // a descriptor, a count or an offset
  FileError error = FileError::kNone;
  bool ok() const { return error == FileError::kNone; }
};

struct FileStatus {
  bool isDirectory = false;
  bool isRegular = false;
  uint32_t permissions = 0;  // the mode bits 07777
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  // No write permission for anyone: the DOS read-only attribute.
  bool readOnly() const { return (permissions & 0222) == 0; }
};

enum class FileAccess : uint8_t { kRead, kWrite, kReadWrite };
enum class SeekOrigin : uint8_t { kStart, kCurrent, kEnd };

// An existing file (or a device such as /dev/full). No open waits: a FIFO
// or a device is opened non-blocking.
FileResult OpenFile(const char* path, FileAccess access);
// Opens for reading and writing, creating the file when it does not exist;
// an existing file is not cut (the DOS layer checks sharing first).
FileResult OpenOrCreateFile(const char* path);
// Creates a file that must not exist yet.
FileResult CreateNewFile(const char* path);
// Creates a file of a new, unique name of eight hexadecimal digits in the
// directory `directory` (a host path ending in '/', or empty for the current
// directory); the name goes to `name`, which has room for nine bytes.
FileResult CreateUniqueFile(const char* directory, char* name);
FileResult ReadFile(int descriptor, void* buffer, std::size_t count);
// Writes as much as fits: on a full disk (or at the file size limit) the
// count comes back short, possibly 0, without an error.
FileResult WriteFile(int descriptor, const void* buffer, std::size_t count);
FileResult SeekFile(int descriptor, int64_t offset, SeekOrigin origin);
FileResult TruncateFile(int descriptor, int64_t length);
// Returns once the file's data is on the disk.
FileResult SyncFile(int descriptor);
FileResult CloseFile(int descriptor);
FileResult StatusOf(int descriptor, FileStatus& status);
FileResult StatusOfPath(const char* path, FileStatus& status);
// Renames `from` to `to`, replacing an existing `to` in one step; the file
// that takes its place gets the permission bits of the one it replaces.
FileResult RenameFile(const char* from, const char* to);
FileResult RemoveFile(const char* path);

}  // namespace quorvane::host
