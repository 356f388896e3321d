#pragma once
// Asks every door of a console directory for its session's facts at once: one
// connection each, HELLO in query mode to all, then one poll over every answer,
// so a list of many doors takes about as long as the slowest of them.

#include <vector>

#include "host/linux/endpoint/console_directory.h"
#include "host/linux/viewer/session_table.h"

namespace quorvane::host::viewer {

// How long a door may take to answer before it is listed without its facts.
inline constexpr int kQueryTimeoutMillis = 2000;

// One answer per session, in the order given; a door that went away between
// the listing and the question is left out.
std::vector<SessionAnswer> QuerySessions(const std::vector<console_directory::Session>& sessions,
                                         int timeoutMillis = kQueryTimeoutMillis);

}  // namespace quorvane::host::viewer
