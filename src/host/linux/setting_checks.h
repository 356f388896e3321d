#pragma once
// Warnings about the sysop's settings, one line each, before the door starts; none of them stops
// it: a QUORVANE_ variable the door does not know (the nearest setting named when it is a slip
// away, as QUORVANE_COM01 or QUORVANE_DRIVE_c are), a QUORVANE_CONSOLE value the door does not
// know, "-L" typed for "/L", and a QUORVANE.MNU in UTF-8 (the door reads code page 437).

#include <functional>

#include "host/host.h"

namespace quorvane::host {

// Takes one warning line (UTF-8, no line end).
using WarningSink = std::function<void(const char* line)>;

// `environ` is a null-terminated list of NAME=VALUE texts.
void WarnAboutVariables(const char* const* environ, const WarningSink& warn);

void WarnAboutArguments(int argc, const char* const* argv, const WarningSink& warn);

// The menu in the current directory, looked up as the door looks it up.
void WarnAboutMenuEncoding(const Environment& environment, const WarningSink& warn);

}  // namespace quorvane::host
