#pragma once
// DOS paths onto the host file system: backslashes become separators, a drive
// letter X: is the directory named by QUORVANE_DRIVE_X (default /), and each
// name is matched case-insensitively against its directory, as the PC's file
// system did (the name as written wins when it exists); a name in code page 437
// that is not there is looked for as a Linux disk spells it, in UTF-8 (what
// the sysop typed reaches the PC as code page 437). A Linux path is taken
// as it stands, its names matched the same way. A doubled separator is an
// empty name, left as it is: the host reads it as one separator.

#include <cstddef>

#include "host/host.h"

namespace quorvane::host {

enum class PathLookup {
  kFound,         // every component exists (matched without regard to case)
  kParentFound,   // all but the last exist: the last name is used as written
  kPathNotFound,  // a directory on the way does not exist
};

// Writes the host path for `dosPath` into `out` (always zero-terminated).
PathLookup MapDosPath(const char* dosPath, const Environment* environment, char* out,
                      std::size_t outSize);

}  // namespace quorvane::host
