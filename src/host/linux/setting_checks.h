#pragma once
// Warnings about the sysop's settings, one line each on `out` before the door
// starts; none of them stops it: a QUORVANE_ variable that looks like one of
// the door's settings and is none (QUORVANE_COM01, QUORVANE_DRIVE_c), a
// QUORVANE_CONSOLE value the door does not know, "-L" typed for "/L", and a
// QUORVANE.MNU in UTF-8 (the door reads code page 437).

#include <cstdio>

#include "host/host.h"

namespace quorvane::host {

// `environ` is a null-terminated list of NAME=VALUE texts.
void WarnAboutVariables(const char* const* environ, std::FILE* out);

void WarnAboutArguments(int argc, const char* const* argv, std::FILE* out);

// The menu in the current directory, looked up as the door looks it up.
void WarnAboutMenuEncoding(const Environment& environment, std::FILE* out);

}  // namespace quorvane::host
