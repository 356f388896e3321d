#pragma once
// A session recording for the serial benchmarks, as QUORVANE_RECORD=DIR
// makes one: the recorder writing to a temporary directory, for COM1's line,
// and (QUORVANE_RECORD_INPUT=1) the caller's keys as well. The
// directory and the recording go when it does.

#include <cstring>

#include "host/host.h"
#include "host/linux/endpoint/console_endpoint.h"
#include "host/linux/recording/session_recorder.h"
#include "loopback_door.h"
#include "support/temp_dir.h"

namespace quorvane::bench {

class BenchRecording {
 public:
  explicit BenchRecording(bool input) : environment_(temp_.path().c_str(), input ? "1" : nullptr) {}
  host::SessionRecorder* recorder() { return &recorder_; }

 private:
  struct Values : host::Environment {
    Values(const char* recordTo, const char* recordInput)
        : directory(recordTo), input(recordInput) {}
    const char* Get(const char* name) const override {
      if (std::strcmp(name, "QUORVANE_RECORD") == 0) return directory;
      if (std::strcmp(name, "QUORVANE_RECORD_INPUT") == 0) return input;
      return nullptr;
    }
    const char* directory;
    const char* input;
  };
  struct NoTerminal : host::SysopTerminal {
    bool Attached() const override { return false; }
    void Present(const host::ScreenImage&) override {}
    bool PollKey(host::Keystroke&) override { return false; }
    void Beep() override {}
    int WaitDescriptor() const override { return -1; }
    void Suspend() override {}
    void Resume() override {}
    void ReportToSysop(const char*) override {}
  };

  testing::TempDir temp_;
  RealClock clock_;
  Values environment_;
  NoTerminal terminal_;
  host::SerialLine* lines_[4] = {};
  host::ConsoleEndpoint console_{clock_, environment_, terminal_, lines_};
  host::SessionRecorder recorder_{environment_, clock_, console_, nullptr};
};

}  // namespace quorvane::bench
