#pragma once
// A viewer of the sysop's console for tests: connects to a door's socket,
// sends frames and keeps what the door sent (frame types, the screen, INFO,
// the text of END or ERROR, the shell's output).

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/sysop_protocol/console_protocol.h"

namespace quorvane::testing {

class ConsoleTestViewer {
 public:
  explicit ConsoleTestViewer(const char* socketPath);
  ~ConsoleTestViewer() { Close(); }
  ConsoleTestViewer(const ConsoleTestViewer&) = delete;
  ConsoleTestViewer& operator=(const ConsoleTestViewer&) = delete;

  void Close();
  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // Each false when the door no longer takes them.
  bool SendRaw(std::span<const uint8_t> bytes);
  bool Hello(uint8_t mode, uint8_t version = host::console_protocol::kVersion);
  bool Key(host::Keystroke key);
  bool Frame(uint8_t type, std::span<const uint8_t> payload = {});

  // Reads whatever has arrived, without waiting; false once the door has closed the connection.
  bool Receive();
  // Waits up to `timeoutMillis` for bytes, then reads what has arrived; false when none came.
  bool ReceiveSome(int timeoutMillis);
  // Reads, waiting up to `timeoutMillis` in all, until the frames received
  // (since `types` was last cleared) hold one of `type`; false if none came.
  bool ReceiveUntil(uint8_t type, int timeoutMillis);
  // The same until the shell's output holds `text`.
  bool ReceiveShellOutput(const std::string& text, int timeoutMillis);
  bool open() const { return open_; }

  std::vector<uint8_t> types;
  host::console_protocol::Screen screen;
  host::console_protocol::SessionInfo info;
  std::string text;  // of the last END or ERROR
  int exitCode = -1;
  std::string shellOutput;

 private:
  bool WaitReadable(int timeoutMillis);

  int fd_ = -1;
  bool connected_ = false;
  bool open_ = true;
  host::console_protocol::FrameReader reader_;
};

}  // namespace quorvane::testing
