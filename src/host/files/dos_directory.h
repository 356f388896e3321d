#pragma once
// Drives and the current directory as DOS shows them, on the host's one
// current directory. Drive X is the directory named by QUORVANE_DRIVE_X
// (default /, as the path mapping has it). The current drive is the one whose
// directory holds the current directory, the deepest such directory winning;
// among equals the drive last selected, then C, then the first letter. With
// no drive mapped, every drive is / and the current drive is C.

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace quorvane::host {

inline constexpr int kDriveCount = 26;  // A..Z, 0-based
inline constexpr int kDriveC = 2;

// The drive holding the current directory; `preferred` (-1 for none) wins
// among drives whose directories are equally deep.
int CurrentDrive(int preferred, const Environment* environment);

// The current directory as seen on `drive`: the names below the drive's
// directory joined with backslashes, without drive or leading backslash;
// empty when the current directory is the drive's own directory or lies
// elsewhere. False when it does not fit into `outSize` bytes.
bool CurrentDirectoryOn(int drive, const Environment* environment, char* out, std::size_t outSize);

// Makes the drive's directory current unless the current directory already
// lies on that drive. False when it cannot be entered.
bool EnterDrive(int drive, const Environment* environment);

// Changes the current directory to a DOS path (a leading backslash without a
// drive means the root of `currentDrive`). Returns 0 or the DOS error code.
uint16_t ChangeDirectory(const char* dosPath, int currentDrive, const Environment* environment);

}  // namespace quorvane::host
