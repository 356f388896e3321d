#pragma once
// A caller's line in memory, for tests: bytes the caller "types" wait until
// the UART has room, everything the door sends is kept, and the line signals
// and whether the line takes output are set by the test. `Inject` and
// `sent()` are the wire: the line's protocol stands between them and the UART
// as on a real line (Enter as one key always; the caller's character set and
// telnet when asked).

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/line/caller_charset.h"
#include "host/line/line_protocol.h"
#include "host/serial_line.h"

namespace quorvane::host {

class MemoryLine : public SerialLine, private LineProtocol::Wire {
 public:
  // Before the line comes up; `clock` gives the time `auto` keeps.
  void UseCharset(CharsetSetting setting, Clock* clock, bool telnet = false);
  // Before the line comes up: who hears the bytes both ways.
  void Tap(LineTap* tap) { protocol_.Tap(tap); }

  void Inject(std::string_view bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }
  const std::string& sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  void SetStatus(const ModemStatus& status) { status_ = status; }
  void SetCarrier(bool carrier) { status_.carrier = carrier; }
  void SetClearToSend(bool cts) { status_.clearToSend = cts; }
  // While false, Send refuses every byte (a caller that never reads).
  void SetAccepting(bool accepting) { accepting_ = accepting; }
  // While not 0, the line promises room for that many bytes at a time (as a
  // line with an output buffer does), and takes them in blocks.
  void SetBlockRoom(std::size_t room) { blockRoom_ = room; }
  int blocks() const { return blocks_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  const std::vector<LineSettings>& settingsHistory() const { return settings_; }
  std::size_t pendingInput() const { return pending_.size(); }

  bool Open() override;
  const char* CharsetDescription() const override { return protocol_.charsetDescription(); }
  std::size_t Receive(uint8_t* bytes, std::size_t room) override;
  bool Send(uint8_t byte) override;
  // Blocks only where bytes go through as they are.
  std::size_t SendRoom() override {
    return accepting_ && protocol_.passesOutput() ? blockRoom_ : 0;
  }
  void SendBlock(const uint8_t* bytes, std::size_t count) override {
    sent_.append(reinterpret_cast<const char*>(bytes), count);
    ++blocks_;
  }
  void Flush() override;
  ModemStatus Status() override { return status_; }
  void SetModemControl(bool dtr, bool rts) override {
    dtr_ = dtr;
    rts_ = rts;
  }
  void SetLineSettings(const LineSettings& settings) override { settings_.push_back(settings); }
  int WaitDescriptor() const override { return -1; }
  bool OutputPending() const override { return false; }
  int64_t WakeMicros() const override { return protocol_.nextWake(); }
  int flushes() const { return flushes_; }
  // How many times the line settled its character set where the sysop hears of it.
  int announcements() const { return announcements_; }

 private:
  void CountAnnouncement();

  // --- LineProtocol::Wire ---
  std::size_t Read(uint8_t* bytes, std::size_t count) override;
  bool Write(const uint8_t* bytes, std::size_t count) override;
  bool Gone() const override { return false; }
  int64_t Now() override { return clock_ ? clock_->MonotonicMicros() : 0; }

  LineProtocol protocol_;
  Clock* clock_ = nullptr;
  std::deque<char> pending_;
  std::string sent_;
  ModemStatus status_;
  bool accepting_ = true;
  std::size_t blockRoom_ = 0;
  int blocks_ = 0;
  bool dtr_ = false;
  bool rts_ = false;
  int flushes_ = 0;
  int announcements_ = 0;
  std::vector<LineSettings> settings_;
};

}  // namespace quorvane::host
