#pragma once
// The process environment, as the door's settings (QUORVANE_COM<n>,
// QUORVANE_DRIVE_<X>, COMSPEC) are read from it.

#include "host/host.h"

namespace quorvane::host {

class LinuxEnvironment : public Environment {
 public:
  const char* Get(const char* name) const override;
};

}  // namespace quorvane::host
