#pragma once
// The sysop's hot keys at the local keyboard, the shell to the command
// processor and the repaint of a saved screen on both sides.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

class Door;

class SysopKeys {
 public:
  static constexpr int kScreenBytes = 4000;

  explicit SysopKeys(Door& door) : door_(door) {}

  // Called only when a local key is waiting. Returns the key, or 0 for an
  // extended key (a hot key acted on, or one that is ignored).
  uint8_t HandleLocalKey();
  void DropToDos();
  void RepaintScreen(const uint8_t* buffer, int16_t column, int16_t row, int16_t foreground,
                     int16_t background);

 private:
  bool ReadCurrentDirectory(uint8_t drive, ShortString& directory);

  Door& door_;
  uint8_t shellScreen_[kScreenBytes] = {};
};

}  // namespace quorvane
