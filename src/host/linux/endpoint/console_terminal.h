#pragma once
// The sysop's terminal as the door sees it once a console endpoint is there:
// the door's own terminal (or none) and the attached viewers as one. Every
// presented screen goes to both, keys come from both, the own terminal's
// first; the door cannot tell which keyboard a key came from.
//
// While the sysop's shell runs on a viewer's terminal, the door's own terminal
// goes on showing the door, with two rows saying where the shell is; what is
// typed there meanwhile is thrown away when the shell ends, so none of it
// reaches the caller's menu.

#include "host/linux/endpoint/console_endpoint.h"
#include "host/sysop_terminal.h"

namespace quorvane::host {

class ConsoleTerminal : public SysopTerminal {
 public:
  ConsoleTerminal(SysopTerminal& own, ConsoleEndpoint& endpoint) : own_(own), endpoint_(endpoint) {}

  // The sysop's shell is for the viewer whose key started it.
  bool ShellForViewer() const { return endpoint_.lastKeyViewer() >= 0; }

  bool Attached() const override { return own_.Attached(); }
  void Present(const ScreenImage& image) override;
  bool PollKey(Keystroke& key) override;
  void Beep() override { own_.Beep(); }
  int WaitDescriptor() const override { return own_.WaitDescriptor(); }
  void Suspend() override;
  void Resume() override;
  void DiscardKeys() override { own_.DiscardKeys(); }
  void ReportToSysop(const char* utf8Line) override { own_.ReportToSysop(utf8Line); }

 private:
  // `image` with the rows about the viewer's shell from its cursor row on.
  ScreenImage WithShellNote(const ScreenImage& image);

  SysopTerminal& own_;
  ConsoleEndpoint& endpoint_;
  bool ownSuspended_ = false;
  bool shellOnViewer_ = false;
  pid_t shellViewerPid_ = 0;
  ScreenImage last_;
  uint8_t noted_[console_protocol::kCellBytes] = {};
};

}  // namespace quorvane::host
