#pragma once
// DOS access and sharing modes, and DOS region locks, kept across processes
// with open-file-description (OFD) locks, so that they hold between nodes on
// one machine and on network file systems that pass such locks on.
//
// Each open of a file announces itself with shared locks on single bytes far
// beyond any data a DOS program can address (offsets from 2^62 on), one byte
// per fact about the open:
//
//   kMarkerBase + 0   open for reading
//   kMarkerBase + 1   open for writing
//   kMarkerBase + 2   denies reading to others   (deny read, deny all)
//   kMarkerBase + 3   denies writing to others   (deny write, deny all)
//
// An open is refused when one of its facts meets its opposite in another
// open description of the file: reading meets "denies reading", writing meets
// "denies writing", denying reading meets "open for reading", denying writing
// meets "open for writing". Compatibility mode denies nothing, as DOS does
// without its sharing support, but it is refused by the others' deny modes.
//
// The markers are taken first and the opposites tested afterwards
// (F_OFD_GETLK), so of two opens racing each other at least one sees the
// other: a conflict is never missed, at worst both are refused. Shared locks
// never wait for each other, so taking a sharing mode never blocks, and a
// deny-none reader holds nothing a writer tests.
//
// Region locks are exclusive OFD locks on the data bytes themselves (DOS
// offsets are 32-bit, far below the markers). As in DOS, a lock that is held
// elsewhere is refused, never waited for: the program decides how long it
// tries again.
//
// Where the file system refuses OFD locks, nothing is enforced: the caller
// goes ahead as DOS without sharing support would.

#include <cstdint>

namespace quorvane::host {

enum class DosSharing : uint8_t {
  kCompatibility = 0,
  kDenyAll = 1,
  kDenyWrite = 2,
  kDenyRead = 3,
  kDenyNone = 4,
};

enum class LockOutcome : uint8_t {
  kTaken,
  kRefused,      // another open description holds a conflicting mode or lock
  kUnsupported,  // the file system takes no such locks: nothing is enforced
};

inline constexpr int64_t kMarkerBase = int64_t{1} << 62;

// Takes the sharing markers of one open on `descriptor`, which must be open
// for reading; they last until the descriptor is closed.
LockOutcome TakeShareMode(int descriptor, bool reads, bool writes, DosSharing sharing);

// An exclusive lock on [start, start + length) of a descriptor open for
// writing; refused at once while another open description (of this process
// or another) holds an overlapping one. Never waits.
LockOutcome LockRegion(int descriptor, int64_t start, int64_t length);
LockOutcome UnlockRegion(int descriptor, int64_t start, int64_t length);

}  // namespace quorvane::host
