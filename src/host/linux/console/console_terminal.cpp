#include "host/linux/console/console_terminal.h"

namespace quorvane::host {

void ConsoleTerminal::Present(const ScreenImage& image) {
  own_.Present(image);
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
  if (ownSuspended_) own_.Suspend();
}

void ConsoleTerminal::Resume() {
  if (ownSuspended_) own_.Resume();
  ownSuspended_ = false;
}

}  // namespace quorvane::host
