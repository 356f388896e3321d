#pragma once
// What a wait for a key does with a key typed at the sysop's keyboard. The
// waits are built before the sysop's keys, which start the chat that waits
// in turn, so they reach the keys only through this.

#include <cstdint>

namespace quorvane {

class LocalKeyHandler {
 public:
  // Called only when a local key is waiting. Returns the key, or 0 for an
  // extended key (a hot key acted on, or one that is ignored).
  virtual uint8_t HandleLocalKey() = 0;

 protected:
  ~LocalKeyHandler() = default;
};

}  // namespace quorvane
