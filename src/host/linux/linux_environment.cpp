/*
 * Answers lookups straight from getenv(), so an unset name gives nullptr.
 */
#include "host/linux/linux_environment.h"

#include <cstdlib>

namespace quorvane::host {

const char* LinuxEnvironment::Get(const char* name) const {
  return std::getenv(name);
}

}  // namespace quorvane::host
