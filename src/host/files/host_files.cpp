/*
 * Wraps the POSIX file calls so that each result pairs a value with a neutral error. The functions
 * that open or create a file all go through Open, and a failed call becomes a FileError through
 * Failed and FromErrno. The caller owns the descriptor it receives and passes it to the other
 * functions until CloseFile. Apart from the counter behind the unique names, no state is kept
 * here.
 */
#include "host/files/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace quorvane::host {
namespace {

// WriteFile depends on the kNoSpace group: a code listed there ends a write with a short count
// instead of an error. Codes without a case become kIo, such as EINVAL from a seek to before the
// start of the file.
FileError FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENXIO:  // a FIFO without a reader, a device without its hardware
      return FileError::kNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      return FileError::kNotDirectory;
    case EISDIR:
      return FileError::kIsDirectory;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
    case EBADF:
      return FileError::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return FileError::kTooManyOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FileError::kNoSpace;
    case EEXIST:
      return FileError::kExists;
    case EXDEV:
      return FileError::kCrossDevice;
    case EINTR:
      return FileError::kInterrupted;
    default:
      return FileError::kIo;
  }
}

// Reads errno, so it has to run straight after the failed call, before another library call can
// change it.
FileResult Failed() {
  return {0, FromErrno(errno)};
}

// Never blocks: a FIFO opens at once (for the DOS layer to see it is no disk
// file) instead of waiting for a peer, past any stop signal.
FileResult Open(const char* path, int flags) {
  int fd;
  do {
    // The mode 0666 is cut by the process umask and matters just when O_CREAT makes a file.
    // O_CLOEXEC keeps the descriptor out of programs started by exec.
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd < 0 ? Failed() : FileResult{fd, FileError::kNone};
}

void Fill(const struct stat& st, FileStatus& status) {
  status.isDirectory = S_ISDIR(st.st_mode);
  status.isRegular = S_ISREG(st.st_mode);
  status.permissions = st.st_mode & 07777;
  status.device = st.st_dev;
  status.inode = st.st_ino;
  status.size = st.st_size;
}

}  // namespace

FileResult OpenFile(const char* path, FileAccess access) {
  const int flags = access == FileAccess::kRead    ? O_RDONLY
                    : access == FileAccess::kWrite ? O_WRONLY
                                                   : O_RDWR;
  return Open(path, flags);
}

FileResult OpenOrCreateFile(const char* path) {
  return Open(path, O_RDWR | O_CREAT);
}

FileResult CreateNewFile(const char* path) {
  return Open(path, O_RDWR | O_CREAT | O_EXCL);
}

FileResult CreateUniqueFile(const char* directory, char* name) {
  static uint32_t counter = 0;
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The shift binds tighter than the XOR: the process number is moved up 12 bits, then mixed with
  // the nanoseconds.
  const uint32_t seed = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(::getpid())
                                                                 << 12;
  char path[4096];
  for (int attempt = 0; attempt < 64; ++attempt) {
    // Scrambled so that nodes started in the same instant pick different names.
    uint32_t x = seed + ++counter * 0x9E3779B9u;
    // These steps map different inputs to different results, and the counter is multiplied by an
    // odd number, so the attempts of one call do not repeat a name.
    x ^= x >> 16;
    x *= 0x85EBCA6Bu;
    x ^= x >> 13;
    std::snprintf(name, 9, "%08X", x);
    if (std::snprintf(path, sizeof(path), "%s%s", directory, name) >=
        static_cast<int>(sizeof(path)))
      return {0, FileError::kNotDirectory};
    // O_EXCL makes check and creation one step: of two nodes that pick the same name, one gets
    // kExists and tries the next name. Other errors end the search at once.
    const FileResult created = CreateNewFile(path);
    if (created.error != FileError::kExists) return created;
  }
  return {0, FileError::kExists};
}

FileResult ReadFile(int descriptor, void* buffer, std::size_t count) {
  ssize_t got;
  do {
    // A single read, so fewer bytes than asked for may come back; 0 for a nonzero count is the end
    // of the file.
    got = ::read(descriptor, buffer, count);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? Failed() : FileResult{got, FileError::kNone};
}

FileResult WriteFile(int descriptor, const void* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(descriptor, static_cast<const char*>(buffer) + done, count - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    // When the disk fills after 600 of 1000 bytes, the next write fails with ENOSPC and the result
    // is 600 without an error. Other failures are reported only if nothing was written before
    // them.
    if (put == 0 || FromErrno(errno) == FileError::kNoSpace) break;
    if (done == 0) return Failed();
    break;
  }
  return {static_cast<int64_t>(done), FileError::kNone};
}

FileResult SeekFile(int descriptor, int64_t offset, SeekOrigin origin) {
  const int whence = origin == SeekOrigin::kStart     ? SEEK_SET
                     : origin == SeekOrigin::kCurrent ? SEEK_CUR
                                                      : SEEK_END;
  const off_t position = ::lseek(descriptor, offset, whence);
  return position < 0 ? Failed() : FileResult{position, FileError::kNone};
}

FileResult TruncateFile(int descriptor, int64_t length) {
  int result;
  do {
    result = ::ftruncate(descriptor, length);
  } while (result < 0 && errno == EINTR);
  return result < 0 ? Failed() : FileResult{};
}

FileResult SyncFile(int descriptor) {
  int result;
  do {
    result = ::fsync(descriptor);
  } while (result < 0 && errno == EINTR);
  // A descriptor that cannot be synced (a device) has nothing to lose.
  if (result < 0 && errno != EINVAL && errno != EROFS) return Failed();
  return {};
}

FileResult CloseFile(int descriptor) {
  // A close is never retried: the descriptor is gone even when it reports EINTR.
  if (::close(descriptor) < 0 && errno != EINTR) return Failed();
  return {};
}

FileResult StatusOf(int descriptor, FileStatus& status) {
  struct stat st;
  if (::fstat(descriptor, &st) < 0) return Failed();
  Fill(st, status);
  return {};
}

FileResult StatusOfPath(const char* path, FileStatus& status) {
  struct stat st;
  if (::stat(path, &st) < 0) return Failed();
  Fill(st, status);
  return {};
}

FileResult RenameFile(const char* from, const char* to) {
  struct stat target;
  // The bits are copied before the rename, so that where chmod succeeds the file already has them
  // when it appears under the name `to`.
  if (::stat(to, &target) == 0 && S_ISREG(target.st_mode)) {
    // Best effort: a file we may not chmod is still better renamed than lost.
    (void)::chmod(from, target.st_mode & 07777);
  }
  return ::rename(from, to) < 0 ? Failed() : FileResult{};
}

FileResult RemoveFile(const char* path) {
  return ::unlink(path) < 0 ? Failed() : FileResult{};
}

}  // namespace quorvane::host
