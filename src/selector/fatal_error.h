#pragma once

#include "runtime/short_string.h"

namespace quorvane {

class Door;

// The selector's fatal error: the message in light red on both sides, exit code 1.
[[noreturn]] void FatalError(Door& door, const ShortString& message);

}  // namespace quorvane
