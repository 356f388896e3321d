#pragma once
// A message that ends the door also goes to standard error when that is not
// the terminal showing the local screen, so the BBS's log tells why the door
// ended.

#include "runtime/short_string.h"

namespace quorvane {

namespace pc {
class Pc;
}

// Code page 437, sent on as UTF-8.
void ReportToSysop(pc::Pc& pc, const ShortString& message);
// The same for a line the host wrote (UTF-8).
void ReportLineToSysop(pc::Pc& pc, const char* utf8Line);

}  // namespace quorvane
