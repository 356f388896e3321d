#pragma once
// A caller's line over Linux descriptors (one for both directions, or an input
// and an output), the common part of every host line kind: non-blocking
// reads, output collected in a bounded buffer and written in batches (when it
// fills, at Flush, before the door waits), the line's protocol (telnet when
// asked for, the caller's character set, Enter as one key), and carrier
// as "the connection is open": the end of the input or a broken output drops
// it. After the end of the input, output still goes out while it can (the
// door's farewell), but a byte is never refused any more.
//
// A character's UTF-8 form is put in the buffer whole, so no write splits it.
//
// Send() refuses a byte only when the buffer is full and the descriptor takes
// nothing more, so a caller who stops reading holds the door's transmitter
// busy. Writes never raise SIGPIPE. Buffered output is written out, for at
// most a few seconds, when the line is closed; a line let go on a stop takes
// no more than the descriptor takes at once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/clock.h"
#include "host/line/caller_charset.h"
#include "host/line/line_protocol.h"
#include "host/serial_line.h"
#include "host/sysop_terminal.h"

namespace quorvane::host {

class StreamLine : public SerialLine, private LineProtocol::Wire {
 public:
  static constexpr std::size_t kOutputBufferSize = 16 * 1024;
  static constexpr int kCloseDrainMillis = 3000;

  // `name` starts every failure text ("COM1: ..."); `clock` gives the time
  // the line keeps (`auto`'s deadlines, the drain on close).
  StreamLine(Clock& clock, std::string name, bool telnet);
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  // Before Open: the caller's character set; `chosen` when the sysop set it,
  // and the choice is then reported through `reporter` (may be nullptr).
  void UseCharset(CharsetSetting setting, bool chosen, SysopTerminal* reporter);
  // Before Open: who hears the bytes both ways; nullptr for nobody.
  void Tap(LineTap* tap) { protocol_.Tap(tap); }
  const char* CharsetDescription() const override { return protocol_.charsetDescription(); }
  bool SpeaksTelnet() const override { return protocol_.telnet(); }

  bool Open() final;
  const char* Failure() const override { return failure_.empty() ? nullptr : failure_.c_str(); }
  std::size_t Receive(uint8_t* bytes, std::size_t room) override;
  bool Send(uint8_t byte) override;
  std::size_t SendRoom() override;
  void SendBlock(const uint8_t* bytes, std::size_t count) override;
  void Flush() override;
  ModemStatus Status() override;
  void SetModemControl(bool, bool) override {}
  void SetLineSettings(const LineSettings&) override {}
  int WaitDescriptor() const override;
  int OutputDescriptor() const override;
  bool OutputPending() const override;
  int64_t WakeMicros() const override { return open_ ? protocol_.nextWake() : kNoWake; }
  void LetGo() override { letGo_ = true; }

  bool hungUp() const { return inputEnded_ || outputBroken_; }
  // Writes what is buffered, waiting up to `millis` for the descriptor.
  void Drain(int millis);
  // Closes the descriptors (after draining) and puts inherited ones back.
  void Close();

 protected:
  // Gets the descriptors (through UseDescriptors); false with `error` set,
  // a reason without the line's name, when the line cannot be had.
  virtual bool OpenDescriptors(std::string& error) = 0;
  // The line closes the descriptors at the end. `inherited` ones share their
  // open file with others (the BBS, the shell): their flags and terminal
  // modes are put back as found.
  void UseDescriptors(int input, int output, bool inherited);
  // Inherited descriptors that are terminals are switched to raw mode.
  static bool MakeRaw(int fd);
  const std::string& name() const { return name_; }
  int input() const { return in_.fd; }
  int output() const { return out_.fd; }
  void EndInput() { inputEnded_ = true; }
  void BreakOutput();

 private:
  struct Endpoint {
    int fd = -1;
    bool socket = false;
    int restoreSlot = -1;
  };
  static void Prepare(Endpoint& endpoint, int fd, bool inherited);
  std::size_t WriteSome(const uint8_t* bytes, std::size_t count);
  void WriteOut();
  bool Room(std::size_t count);
  void Serve();
  void ReportCharset();

  // --- LineProtocol::Wire ---
  std::size_t Read(uint8_t* bytes, std::size_t count) override;
  bool Write(const uint8_t* bytes, std::size_t count) override;
  void Push() override { WriteOut(); }
  bool Gone() const override { return hungUp(); }
  int64_t Now() override { return clock_.MonotonicMicros(); }

  Clock& clock_;
  std::string name_;
  std::string failure_;
  LineProtocol protocol_;
  SysopTerminal* reporter_ = nullptr;
  bool open_ = false;
  bool inputEnded_ = false;
  bool outputBroken_ = false;
  bool letGo_ = false;
  Endpoint in_;
  Endpoint out_;
  uint8_t buffer_[kOutputBufferSize];
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace quorvane::host
