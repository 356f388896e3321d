/*
 * Takes the text apart at its commas, one option per turn, and stops at the first that is wrong.
 * Each accepted option is stored in choice at once, so a false return can leave earlier ones set
 * there.
 */
#include "host/linux/lines/line_options.h"

#include <strings.h>

namespace quorvane::host {
namespace {

constexpr const char* kTheOptions = "(the options are telnet, utf8, cp437 and auto)";

bool IsTelnet(std::string_view option) {
  return option.size() == 6 && strncasecmp(option.data(), "telnet", 6) == 0;
}

}  // namespace

bool ParseLineOptions(std::string_view text, LineOptionChoice& choice, std::string& fault) {
  std::string_view firstCharset;
  for (;;) {
    const std::size_t comma = text.find(',');
    const std::string_view option = text.substr(0, comma);
    CharsetSetting setting;
    // Text that is empty, or that ends in a comma as "telnet," does, comes here with an empty
    // option and is refused.
    if (option.empty()) {
      fault = std::string("an empty option after a comma ") + kTheOptions;
      return false;
    }
    if (IsTelnet(option)) {
      choice.telnet = true;
    } else if (ParseCharsetSetting(option.data(), option.size(), setting)) {
      if (choice.charsetNamed) {
        fault = "two character sets, '" + std::string(firstCharset) + "' and '" +
                std::string(option) + "' (name one)";
        return false;
      }
      choice.charsetNamed = true;
      choice.charset = setting;
      firstCharset = option;
    } else {
      fault = "unknown option '" + std::string(option) + "' " + kTheOptions;
      return false;
    }
    if (comma == std::string_view::npos) return true;
    text = text.substr(comma + 1);
  }
}

}  // namespace quorvane::host
