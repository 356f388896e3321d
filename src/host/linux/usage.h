#pragma once
// The two informational options, --help (or -h) and --version. No
// configuration file is plausibly named like them, so they are options
// wherever they stand.

#include <cstdio>

namespace quorvane::host {

// The first line of --version.
extern const char kVersionText[];

// When an argument is --help, -h or --version (the first such wins), writes the
// usage summary or the version to stdout, sets `exitCode` (0, or 1 when the
// text could not be written) and returns true. Otherwise writes nothing and
// returns false.
bool HandleInformationalOption(int argc, char** argv, int& exitCode);

// The same, writing to `out`.
bool HandleInformationalOption(int argc, char** argv, int& exitCode, std::FILE* out);

}  // namespace quorvane::host
