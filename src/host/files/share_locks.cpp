/*
 * Keeps DOS sharing modes and region locks as fcntl locks that belong to the open file
 * description. TakeShareMode locks a marker byte for each fact about the open, then probes the
 * opposite bytes through HeldElsewhere, and drops its markers if either step fails. LockRegion and
 * UnlockRegion work on the data bytes with the same Range and Set helpers.
 */
#include "host/files/share_locks.h"

#include <fcntl.h>

#include <cerrno>

namespace quorvane::host {
namespace {

// The values are byte offsets from kMarkerBase and also indexes into `facts` and `opposite`, so
// the order of all three must agree.
enum Marker : int { kReading = 0, kWriting = 1, kDeniesReading = 2, kDeniesWriting = 3 };
constexpr int kMarkerCount = 4;

bool Unsupported(int error) {
  return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

struct flock Range(short type, int64_t start, int64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;  // required for OFD locks
  return lock;
}

LockOutcome Set(int descriptor, int command, struct flock lock) {
  if (::fcntl(descriptor, command, &lock) == 0) return LockOutcome::kTaken;
  if (errno == EAGAIN || errno == EACCES) return LockOutcome::kRefused;
  return LockOutcome::kUnsupported;
}

// True when another open description holds any lock on the marker byte.
LockOutcome HeldElsewhere(int descriptor, int marker, bool& held) {
  // A write probe conflicts with shared and exclusive locks alike, while locks of this same open
  // description are ignored, so an open does not meet its own markers.
  struct flock probe = Range(F_WRLCK, kMarkerBase + marker, 1);
  if (::fcntl(descriptor, F_OFD_GETLK, &probe) != 0)
    return Unsupported(errno) ? LockOutcome::kUnsupported : LockOutcome::kRefused;
  held = probe.l_type != F_UNLCK;
  return LockOutcome::kTaken;
}

// Unlocks all four bytes, held or not; a refused open that kept its markers would turn others away
// until it was closed.
void ReleaseMarkers(int descriptor) {
  struct flock lock = Range(F_UNLCK, kMarkerBase, kMarkerCount);
  (void)::fcntl(descriptor, F_OFD_SETLK, &lock);
}

}  // namespace

LockOutcome TakeShareMode(int descriptor, bool reads, bool writes, DosSharing sharing) {
  const bool deniesReading = sharing == DosSharing::kDenyAll || sharing == DosSharing::kDenyRead;
  const bool deniesWriting = sharing == DosSharing::kDenyAll || sharing == DosSharing::kDenyWrite;
  const bool facts[kMarkerCount] = {reads, writes, deniesReading, deniesWriting};

  for (int marker = 0; marker < kMarkerCount; ++marker) {
    if (!facts[marker]) continue;
    const LockOutcome taken = Set(descriptor, F_OFD_SETLK, Range(F_RDLCK, kMarkerBase + marker, 1));
    if (taken == LockOutcome::kTaken) continue;
    ReleaseMarkers(descriptor);
    // Shared locks never conflict with each other; any failure means the file
    // system does not take them.
    return LockOutcome::kUnsupported;
  }

  // Each fact against its opposite.
  const int opposite[kMarkerCount] = {kDeniesReading, kDeniesWriting, kReading, kWriting};
  // A reader that denies writing holds markers 0 and 3 and so tests 2 and 1; another open for
  // writing holds 1 and causes the refusal.
  for (int marker = 0; marker < kMarkerCount; ++marker) {
    if (!facts[marker]) continue;
    bool held = false;
    const LockOutcome tested = HeldElsewhere(descriptor, opposite[marker], held);
    if (tested == LockOutcome::kUnsupported) {
      ReleaseMarkers(descriptor);
      return LockOutcome::kUnsupported;
    }
    if (tested != LockOutcome::kTaken || held) {
      ReleaseMarkers(descriptor);
      return LockOutcome::kRefused;
    }
  }
  return LockOutcome::kTaken;
}

LockOutcome LockRegion(int descriptor, int64_t start, int64_t length) {
  // To fcntl a length of 0 means up to the largest offset, which would take in the marker bytes.
  if (length <= 0) return LockOutcome::kTaken;
  const LockOutcome outcome = Set(descriptor, F_OFD_SETLK, Range(F_WRLCK, start, length));
  if (outcome == LockOutcome::kUnsupported && !Unsupported(errno)) return LockOutcome::kRefused;
  return outcome;
}

LockOutcome UnlockRegion(int descriptor, int64_t start, int64_t length) {
  if (length <= 0) return LockOutcome::kTaken;
  return Set(descriptor, F_OFD_SETLK, Range(F_UNLCK, start, length));
}

}  // namespace quorvane::host
