#pragma once
// A caller's line over Linux descriptors (one for both directions, or an input
// and an output), the common part of every host line kind: non-blocking
// reads, output collected in a bounded buffer and written in batches (when it
// fills, at Flush, before the door waits), telnet when asked for, Enter as one
// key (an LF or NUL right after the caller's CR dropped), and carrier
// as "the connection is open": the end of the input or a broken output drops
// it. After the end of the input, output still goes out while it can (the
// door's farewell), but a byte is never refused any more.
//
// The caller's character set (UseCharset) sits between the door and telnet:
// a UTF-8 caller's bytes are translated, and `auto` holds the door's output
// until it has decided (CallerCharset). A character's UTF-8 form is put in the
// buffer whole, so no write splits it.
//
// Send() refuses a byte only when the buffer is full and the descriptor takes
// nothing more, so a caller who stops reading holds the door's transmitter
// busy. Writes never raise SIGPIPE. Buffered output is written out, for at
// most a few seconds, when the line is closed; a line let go on a stop takes
// no more than the descriptor takes at once.

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/caller_charset.h"
#include "host/line_end_filter.h"
#include "host/serial_line.h"
#include "host/sysop_terminal.h"
#include "host/telnet_filter.h"

namespace quorvane::host {

class StreamLine : public SerialLine {
 public:
  static constexpr std::size_t kOutputBufferSize = 16 * 1024;
  static constexpr int kCloseDrainMillis = 3000;

  // `name` starts every failure text ("COM1: ...").
  StreamLine(std::string name, bool telnet);
  ~StreamLine() override;
  StreamLine(const StreamLine&) = delete;
  StreamLine& operator=(const StreamLine&) = delete;

  // Before Open: the caller's character set; `chosen` when the sysop set it,
  // and the choice is then reported through `reporter` (may be nullptr).
  void UseCharset(CharsetSetting setting, bool chosen, SysopTerminal* reporter);
  const char* CharsetDescription() const override { return charset_.description(); }
  bool SpeaksTelnet() const override { return telnetOn_; }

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
  int64_t WakeMicros() const override { return open_ ? charset_.nextDeadline() : kNoWake; }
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
  std::size_t ReadSome(uint8_t* bytes, std::size_t count);
  // The caller's data bytes as the wire gives them, telnet taken out.
  std::size_t ReceiveData(uint8_t* bytes, std::size_t room);
  std::size_t WriteSome(const uint8_t* bytes, std::size_t count);
  void WriteOut();
  bool Room(std::size_t count);
  void Append(const uint8_t* bytes, std::size_t count);
  std::size_t ReceiveCharset(uint8_t* bytes, std::size_t room);
  bool PutDoorByte(uint8_t byte);
  void ServeCharset();

  std::string name_;
  std::string failure_;
  bool telnetOn_;
  TelnetFilter telnet_;
  CallerCharset charset_;
  SysopTerminal* reporter_ = nullptr;
  LineEndFilter lineEnds_;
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
