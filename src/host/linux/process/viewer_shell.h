#pragma once
// The sysop's shell for an attached viewer: a new pseudo-terminal whose
// master the door keeps and relays, SHELL_IN from the viewer written into it,
// its output sent back as SHELL_OUT, the viewer's SIZE set as its window size.
// The shell gets only the slave (its own session, its controlling terminal),
// so Ctrl-C typed there reaches the shell's processes and never the door.
// Input the pseudo-terminal cannot take at once is dropped: nothing typed by
// hand comes near its buffer.

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/linux/endpoint/console_endpoint.h"

namespace quorvane::host {

class ViewerShell : public ConsoleShell {
 public:
  explicit ViewerShell(ConsoleEndpoint& endpoint) : endpoint_(endpoint) {}
  ~ViewerShell() override;
  ViewerShell(const ViewerShell&) = delete;
  ViewerShell& operator=(const ViewerShell&) = delete;

  // A new pseudo-terminal of the viewer's size; false when none can be had.
  bool Open();
  // The slave for the child, once; the door closes its copy after the fork.
  int slave() const { return slave_; }
  void CloseSlave();

  // What to wait on: the master while the viewer has room for its output; -1 for nothing.
  int OutputDescriptor() const;
  // Moves what the shell wrote to the viewer, as far as the viewer has room.
  void Relay();
  // A line of the door's own for the viewer's terminal (`text` is static), sent
  // as soon as the viewer has room for it, ahead of the shell's next output.
  void Tell(const char* text);
  // The viewer left while the shell ran: the pseudo-terminal hangs up.
  bool viewerGone() const { return viewerGone_; }

  // --- ConsoleShell ---
  void Input(std::span<const uint8_t> bytes) override;
  void Resize(console_protocol::TerminalSize size) override;
  void ViewerGone() override;

 private:
  void CloseMaster();

  ConsoleEndpoint& endpoint_;
  int master_ = -1;
  int slave_ = -1;
  bool viewerGone_ = false;
  bool masterDone_ = false;     // every slave descriptor is closed: nothing more to read
  const char* told_ = nullptr;  // not sent yet
};

}  // namespace quorvane::host
