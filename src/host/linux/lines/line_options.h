#pragma once
// The options after a line's first comma in QUORVANE_COM<n>: `telnet` and at
// most one character set (utf8, cp437, auto), in any order and letter case.
// Pure: a wrong option is named in words for the sysop.

#include <string>
#include <string_view>

#include "host/line/caller_charset.h"

namespace quorvane::host {

struct LineOptionChoice {
  bool telnet = false;
  bool charsetNamed = false;
  CharsetSetting charset = CharsetSetting::kCp437;
};

// The options of `text` (what follows the first comma) into `choice`; false
// with `fault` naming the option that is wrong (and the options there are).
bool ParseLineOptions(std::string_view text, LineOptionChoice& choice, std::string& fault);

}  // namespace quorvane::host
