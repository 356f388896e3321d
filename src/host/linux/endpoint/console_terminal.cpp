#include "host/linux/endpoint/console_terminal.h"

#include <cstdio>
#include <cstring>

namespace quorvane::host {

void ConsoleTerminal::Present(const ScreenImage& image) {
  last_ = image;
  own_.Present(shellOnViewer_ ? WithShellNote(image) : image);
  endpoint_.Present(image);
}

bool ConsoleTerminal::PollKey(Keystroke& key) {
  if (own_.PollKey(key)) {
    endpoint_.NoteKeyFromOwnTerminal();
    return true;
  }
  if (!endpoint_.KeysWaiting()) endpoint_.PollIfDue();
  int viewer = -1;
  return endpoint_.TakeKey(key, viewer);
}

void ConsoleTerminal::Suspend() {
  // A shell on a viewer leaves the door's own terminal showing the door.
  ownSuspended_ = !ShellForViewer();
  if (ownSuspended_) {
    own_.Suspend();
    return;
  }
  shellOnViewer_ = true;
  shellViewerPid_ = endpoint_.ViewerPid(endpoint_.lastKeyViewer());
  if (last_.cells) own_.Present(WithShellNote(last_));
}

void ConsoleTerminal::Resume() {
  if (ownSuspended_) own_.Resume();
  ownSuspended_ = false;
  if (!shellOnViewer_) return;
  shellOnViewer_ = false;
  // Nobody there was asked for these keys.
  own_.DiscardKeys();
  if (last_.cells) own_.Present(last_);
}

ScreenImage ConsoleTerminal::WithShellNote(const ScreenImage& image) {
  std::memcpy(noted_, image.cells, sizeof(noted_));
  char rows[2][console_protocol::kColumns + 1];
  std::snprintf(rows[0], sizeof(rows[0]),
                "The sysop's shell runs on another terminal: quorvane attach, process %d.",
                static_cast<int>(shellViewerPid_));
  std::snprintf(rows[1], sizeof(rows[1]), "Keys typed here until it ends are thrown away.");
  // Light grey on black from the cursor's row on, as the door's own hint is.
  constexpr uint8_t kLightGrey = 0x07;
  for (int i = 0; i < 2; ++i) {
    const int row = image.cursorRow + i;
    if (row < 0 || row >= console_protocol::kRows - 2) break;  // the status rows stay
    uint8_t* cell = noted_ + row * console_protocol::kColumns * 2;
    for (const char* c = rows[i]; *c; ++c, cell += 2) {
      cell[0] = static_cast<uint8_t>(*c);
      cell[1] = kLightGrey;
    }
  }
  ScreenImage noted = image;
  noted.cells = noted_;
  return noted;
}

}  // namespace quorvane::host
