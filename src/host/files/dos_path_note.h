#pragma once
// A DOS path the door could not find, in words for the sysop: where on this
// machine it was looked for and which setting put it there. Only for
// messages; the file services map paths themselves (host/files/dos_path.h).

#include <cstddef>

#include "host/host.h"

namespace quorvane::host {

// The host path `dosPath` (code page 437) stands for, in UTF-8: its names as
// they are on disk as far as they exist, the rest as written, separators as
// "/". Relative to the current directory when the path (or its drive's
// directory) is.
void HostSpelling(const char* dosPath, const Environment* environment, char* out,
                  std::size_t outSize);

// One line (UTF-8): "C:\BBS\DOOR.SYS was looked for at /srv/bbs/BBS/DOOR.SYS
// (C: is QUORVANE_DRIVE_C=/srv/bbs)", naming a drive variable that is unset,
// relative, or set with a small letter.
void DescribeDosPathLookup(const char* dosPath, const Environment* environment, char* out,
                           std::size_t outSize);

}  // namespace quorvane::host
