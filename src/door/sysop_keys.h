#pragma once
// The sysop's hot keys at the local keyboard, the shell to the command
// processor and the repaint of a saved screen on both sides.

#include <cstdint>

#include "door/local_key_handler.h"
#include "runtime/short_string.h"

namespace quorvane {

namespace pc {
class Pc;
}
class Chat;
class DoorConsole;
class LocalConsole;
class ScreenBlocks;
class StatusLine;
struct DoorSession;

class SysopKeys : public LocalKeyHandler {
 public:
  static constexpr int kScreenBytes = 4000;

  SysopKeys(pc::Pc& pc, LocalConsole& console, DoorSession& session, StatusLine& statusLine,
            DoorConsole& io, ScreenBlocks& screenBlocks, Chat& chat)
      : pc_(pc),
        console_(console),
        session_(session),
        statusLine_(statusLine),
        io_(io),
        screenBlocks_(screenBlocks),
        chat_(chat) {}

  // Called only when a local key is waiting. Returns the key, or 0 for an
  // extended key (a hot key acted on, or one that is ignored).
  uint8_t HandleLocalKey() override;
  void DropToDos();

 private:
  bool ReadCurrentDirectory(uint8_t drive, ShortString& directory);

  pc::Pc& pc_;
  LocalConsole& console_;
  DoorSession& session_;
  StatusLine& statusLine_;
  DoorConsole& io_;
  ScreenBlocks& screenBlocks_;
  Chat& chat_;
  uint8_t shellScreen_[kScreenBytes] = {};
};

}  // namespace quorvane
