/*
 * Forks a child that opens the file and then sleeps, with two pipes to keep both sides in step.
 * The child reports one byte on `ready`, and the constructor blocks until it arrives, so the
 * file's state is settled when construction ends. The `release` pipe carries no data: closing its
 * write end in the destructor wakes the child, whose exit closes the file.
 */
#include "support/other_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "pc/dos_files.h"

namespace quorvane::testing {

OtherProcessHolding::OtherProcessHolding(const std::string& path, uint8_t mode, bool create)
    : OtherProcessHolding(path, mode, create, false) {}

OtherProcessHolding OtherProcessHolding::Locked(const std::string& path) {
  return OtherProcessHolding(path, 0x02, false, true);
}

OtherProcessHolding::OtherProcessHolding(const std::string& path, uint8_t mode, bool create,
                                         bool lock) {
  int ready[2];
  int release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(ready[0]);
    ::close(release[1]);
    // Created after the fork, so the file table and its open files belong to the child alone.
    host::Host host;
    pc::DosFiles files(host);
    const pc::DosFileResult r =
        create ? files.Create(path.c_str(), 0) : files.Open(path.c_str(), mode);
    bool ok = !r.carry;
    // A refused lock also answers 'N', although the file itself stays open until release.
    if (ok && lock) ok = !files.LockRegion(r.ax, 0, 0xFFFFFFFF).carry;
    const char answer = ok ? 'Y' : 'N';
    [[maybe_unused]] const ssize_t told = ::write(ready[1], &answer, 1);
    char ignored;
    [[maybe_unused]] const ssize_t released = ::read(release[0], &ignored, 1);  // parent lets go
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  release_ = release[1];
  char answer = 'N';
  // A child that dies before answering gives end of file here, which counts as not holding.
  if (::read(ready[0], &answer, 1) != 1) answer = 'N';
  ::close(ready[0]);
  holding_ = answer == 'Y';
}

OtherProcessHolding::OtherProcessHolding(OtherProcessHolding&& other) noexcept
    : pid_(other.pid_), release_(other.release_), holding_(other.holding_) {
  // The moved-from object must neither close the pipe nor wait for the child.
  other.pid_ = -1;
  other.release_ = -1;
}

OtherProcessHolding::~OtherProcessHolding() {
  // Closing comes first: the child exits only after its read ends, so waiting before that would
  // block forever.
  if (release_ >= 0) ::close(release_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

}  // namespace quorvane::testing
