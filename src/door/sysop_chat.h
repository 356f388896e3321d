#pragma once
// The sysop's chat with the caller: split screen when the caller's terminal
// takes ANSI, one running text otherwise; ESC at the local keyboard ends it.
// Also the ANSI probe and the timed wait for a caller's byte it uses.
//
// When the session has ANSI off but the probe says yes (always so in a local
// session), the chat takes the split-screen form with its layout drawn on the
// local screen only: the divider, each half's cursor and colour and the
// clearing of a half never reach the caller, whose stream stays free of ANSI.
// The caller gets the form feed that starts the chat, every character typed on
// either side with its erasures and word wraps, and a line end wherever a
// half starts a new row.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

class DoorConsole;
class KeyWait;
class LocalAnsi;
class LocalConsole;
class LocalKeyHandler;
class ScreenBlocks;
class SerialDriver;
class StatusLine;
struct DoorSession;

class Chat {
 public:
  static constexpr int kScreenBytes = 4000;
  static constexpr int kScratchBytes = 640;  // four rows
  static constexpr int kRowBytes = 160;

  Chat(LocalConsole& console, DoorSession& session, LocalAnsi& ansi, SerialDriver& serial,
       StatusLine& statusLine, DoorConsole& io, KeyWait& keyWait, ScreenBlocks& screenBlocks)
      : console_(console),
        session_(session),
        ansi_(ansi),
        serial_(serial),
        statusLine_(statusLine),
        io_(io),
        keyWait_(keyWait),
        screenBlocks_(screenBlocks) {}
  // The sysop's keys, built after the chat they start; set once before any chat.
  void SetLocalKeyHandler(LocalKeyHandler& keys) { localKeys_ = &keys; }

  void SysopChat();
  bool DetectAnsi();
  // The caller's next byte 0..255, or -1 when none came within `seconds`.
  int16_t WaitRemoteByte(uint16_t seconds);
  // 15: the sysop's half; any other colour: the caller's half.
  void ClearChatHalf(int colour);
  void WrapLastWord(ShortString& line, ShortString& carry, uint8_t c);
  void PutCharWrapped(uint8_t c);

 private:
  enum class Side { kNone, kSysop, kCaller };

  void SplitScreenChat();
  void DrawSplitLayout();
  void PlaceInHalf(Side side, uint8_t c);
  void StartNewRow(Side side, bool callerHasLineEnd);
  void LineModeChat();
  void EndSplitScreenChat();
  int32_t SecondsNow();

  // Layout output of the split screen: to both sides with ANSI, otherwise to
  // the local screen only.
  void LayoutWrite(const ShortString& text);
  void LayoutGotoXY(int16_t column, int16_t row);
  void LayoutColor(int foreground, int background);

  LocalConsole& console_;
  DoorSession& session_;
  LocalAnsi& ansi_;
  SerialDriver& serial_;
  StatusLine& statusLine_;
  DoorConsole& io_;
  KeyWait& keyWait_;
  ScreenBlocks& screenBlocks_;
  LocalKeyHandler* localKeys_ = nullptr;
  uint8_t chatScreen_[kScreenBytes] = {};
  uint8_t chatScratch_[kScratchBytes] = {};
  uint8_t rowBuffer_[kRowBytes] = {};

  int16_t keptColumn_ = 1;
  int16_t keptRow_ = 1;
  int16_t keptForeground_ = 7;
  int16_t keptBackground_ = 0;
  int32_t timeMark_ = 0;

  int16_t sysopRow_ = 1;
  int16_t sysopColumn_ = 1;
  int16_t callerRow_ = 12;
  int16_t callerColumn_ = 1;
  Side currentSide_ = Side::kNone;
};

}  // namespace quorvane
