/*
 * Makes a temporary directory for the process, writes and reads files in it, and can make it the
 * current directory for a scope. Scratch() creates it on the first call and its static destructor
 * deletes it at a normal exit; abort() skips destructors, so an aborted run leaves its files
 * behind.
 */
#include "fuzz/scratch_directory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace quorvane::fuzzing {

ScratchDirectory::ScratchDirectory() {
  const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  path_ = std::string(base) + "/quorvane-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so path_ holds the real name from here on.
  if (!::mkdtemp(path_.data())) std::abort();
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::Write(std::string_view name, std::string_view bytes) const {
  const std::string file = path_ + "/" + std::string(name);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from done.
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put <= 0) std::abort();
    done += static_cast<std::size_t>(put);
  }
  ::close(fd);
}

void ScratchDirectory::MakeDirectory(std::string_view name) const {
  const std::string directory = path_ + "/" + std::string(name);
  if (::mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) std::abort();
}

bool ScratchDirectory::Read(std::string_view name, std::string& bytes) const {
  const std::string file = path_ + "/" + std::string(name);
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.clear();
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(fd, buffer, sizeof(buffer))) > 0) bytes.append(buffer, got);
  ::close(fd);
  // 0 is the end of the file; after an error (-1), bytes keeps what was read so far.
  return got == 0;
}

ScratchDirectory& Scratch() {
  static ScratchDirectory scratch;
  return scratch;
}

// The open descriptor lets the destructor return here without a path.
InsideScratch::InsideScratch() : previous_(::open(".", O_RDONLY | O_CLOEXEC)) {
  if (previous_ < 0 || ::chdir(Scratch().path().c_str()) != 0) std::abort();
}

InsideScratch::~InsideScratch() {
  if (::fchdir(previous_) != 0) std::abort();
  ::close(previous_);
}

}  // namespace quorvane::fuzzing
