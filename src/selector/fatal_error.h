#pragma once

#include "runtime/short_string.h"

namespace quorvane {

class DoorConsole;
namespace pc {
class Pc;
}

// The selector's fatal error: the message in light red on both sides, exit code 1.
[[noreturn]] void FatalError(DoorConsole& io, pc::Pc& pc, const ShortString& message);

}  // namespace quorvane
