#pragma once
// A host for tests: virtual time that moves only when the door idles (to the
// next scripted event or timer tick), keys typed at virtual times, the screen
// as the door last presented it, an environment of its own and a scripted
// command processor. Nothing here sleeps.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace quorvane::host {

class SimulatedHost : public Clock,
                      public Waiter,
                      public SysopTerminal,
                      public ProcessLauncher,
                      public Environment,
                      public LineFactory {
 public:
  static constexpr int64_t kSecond = 1'000'000;
  // A run that is still going after this much virtual time is ended with this code.
  static constexpr int64_t kTimeLimit = 6 * 3600 * kSecond;
  static constexpr int kTimeLimitExitCode = 250;

  explicit SimulatedHost(TimeOfDay start = {10, 0, 0, 0});

  const Host& host() const { return host_; }
  Host& host() { return host_; }

  // --- Virtual time and events ---
  int64_t now() const { return now_; }
  void At(int64_t micros, std::function<void()> event);
  void After(int64_t micros, std::function<void()> event) { At(now_ + micros, std::move(event)); }
  // Keys typed at the sysop's keyboard, one after another from `atMicros`.
  void TypeKeys(std::string_view keys, int64_t atMicros = 0);
  void PressKey(Keystroke key, int64_t atMicros = 0);
  void PressExtended(uint8_t scanCode, int64_t atMicros = 0) { PressKey({0, scanCode}, atMicros); }

  // --- The screen as last presented ---
  const uint8_t* screen() const { return screen_; }
  std::string ScreenRow(int row) const;  // 1-based; characters as bytes
  uint8_t AttributeAt(int column, int row) const;
  uint8_t CharacterAt(int column, int row) const;
  int cursorColumn() const { return image_.cursorColumn + 1; }
  int cursorRow() const { return image_.cursorRow + 1; }
  bool videoEnabled() const { return image_.videoEnabled; }
  int beeps() const { return beeps_; }
  const std::vector<std::string>& reports() const { return reports_; }
  int waits() const { return waits_; }

  void SetAttached(bool attached) { attached_ = attached; }
  // Whether the door's standard error is the terminal that shows the screen
  // (so far it is): a line for the sysop reaches reports() only when it is not,
  // or when no terminal is attached.
  void SetStandardErrorIsTerminal(bool same) { standardErrorIsTerminal_ = same; }
  void SetEnv(const std::string& name, const std::string& value) { environment_[name] = value; }
  // Called as each wait begins, before virtual time moves: where other real
  // processes share the door's files, a test lets them catch up here.
  std::function<void()> beforeEachWait;
  // The command processor: called with the program name; returns whether it started.
  std::function<bool(const char* program)> onRunProgram;
  // From inside onRunProgram: lets `micros` of virtual time pass while the
  // program runs, scripted events included, with the launcher's wait hook
  // called as a real launcher would call it while it waits.
  void ProgramRunsFor(int64_t micros);
  // How often a program's sysop was told that the caller hung up (once per
  // program at most, as a real launcher tells it).
  int callerHangUpsTold() const { return callerHangUpsTold_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  bool suspended() const { return suspends_ > resumes_; }
  // Frames presented while the terminal was handed to another program.
  int presentsWhileSuspended() const { return presentsWhileSuspended_; }

  // Called at every reading of the clock, before it answers, and at every
  // frame presented: the program reads the clock at each step that touches
  // the machine and presents its screen at the end, so a test can make
  // something happen (a stop signal) at any one step of a run.
  std::function<void()> onStep;

  // --- Clock ---
  int64_t MonotonicMicros() override {
    if (onStep) onStep();
    return now_;
  }
  TimeOfDay LocalTime() override;
  // --- Waiter ---
  void WaitUntil(int64_t deadlineMicros) override;
  // --- SysopTerminal ---
  bool Attached() const override { return attached_; }
  void Present(const ScreenImage& image) override;
  bool PollKey(Keystroke& key) override;
  void Beep() override { ++beeps_; }
  int WaitDescriptor() const override { return -1; }
  void Suspend() override { ++suspends_; }
  void Resume() override { ++resumes_; }
  void ReportToSysop(const char* utf8Line) override {
    if (!attached_ || !standardErrorIsTerminal_) reports_.emplace_back(utf8Line);
  }
  // --- ProcessLauncher ---
  bool Run(const char* program, WaitHook whileWaiting, void* context) override;
  // --- LineFactory ---
  // The line a test hands over as descriptor `descriptor` (DOOR32.SYS).
  void OfferDescriptor(int descriptor, SerialLine* line) { descriptors_[descriptor] = line; }
  // Whether the door asked for telnet on the last descriptor it took.
  bool lastDescriptorTelnet() const { return lastDescriptorTelnet_; }
  // A descriptor the test offered is the caller's; any other is not open.
  const char* InheritedDescriptorFault(int descriptor, bool telnet) override;
  SerialLine* OpenInheritedDescriptor(int com, int descriptor, bool telnet) override;
  // --- Environment ---
  const char* Get(const char* name) const override;

 private:
  void RunDueEvents();
  void CallRunningHook();

  Host host_;
  TimeOfDay start_;
  int64_t now_ = 0;
  std::multimap<int64_t, std::function<void()>> events_;
  std::deque<Keystroke> keys_;
  uint8_t screen_[4000] = {};
  ScreenImage image_;
  bool attached_ = true;
  bool standardErrorIsTerminal_ = true;
  int beeps_ = 0;
  int waits_ = 0;
  int suspends_ = 0;
  int resumes_ = 0;
  int presentsWhileSuspended_ = 0;
  WaitHook runningHook_ = nullptr;
  bool runningToldHangUp_ = false;
  int callerHangUpsTold_ = 0;
  void* runningContext_ = nullptr;
  std::vector<std::string> reports_;
  std::map<std::string, std::string> environment_;
  std::map<int, SerialLine*> descriptors_;
  bool lastDescriptorTelnet_ = false;
};

}  // namespace quorvane::host
