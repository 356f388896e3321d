/*
 * Plays clock, waiter, terminal, launcher, environment and line factory in one object, all sharing
 * the virtual time now_. Scripted events wait in a map ordered by time and run once now_ has
 * reached them, inside a wait, a key poll or a simulated program run. WaitUntil and ProgramRunsFor
 * are what move the time.
 */
#include "host/sim/simulated_host.h"

#include <algorithm>
#include <cstring>

#include "halt/program_halt.h"

namespace quorvane::host {

SimulatedHost::SimulatedHost(TimeOfDay start) : start_(start) {
  host_.clock = this;
  host_.waiter = this;
  host_.terminal = this;
  host_.launcher = this;
  host_.environment = this;
  host_.lineFactory = this;
  for (int i = 0; i < 2000; ++i) {
    screen_[i * 2] = ' ';
    screen_[i * 2 + 1] = 0x07;
  }
  image_.cells = screen_;
}

// Events with the same time run in the order they were added, which keeps typed text in sequence.
void SimulatedHost::At(int64_t micros, std::function<void()> event) {
  events_.emplace(micros, std::move(event));
}

void SimulatedHost::PressKey(Keystroke key, int64_t atMicros) {
  At(atMicros, [this, key] { keys_.push_back(key); });
}

void SimulatedHost::TypeKeys(std::string_view keys, int64_t atMicros) {
  for (const char c : keys) PressKey({static_cast<uint8_t>(c), 0}, atMicros);
}

// Wraps at midnight, 8,640,000 hundredths. A start at 10:00:00 with 90 virtual seconds gone gives
// 3,609,000 hundredths, so 10:01:30.
TimeOfDay SimulatedHost::LocalTime() {
  const int64_t ofDay =
      ((start_.hour * 3600LL + start_.minute * 60LL + start_.second) * 100 + start_.hundredths) *
          10'000 +
      now_;
  const int64_t hundredths = ofDay / 10'000 % 8'640'000;
  return {static_cast<uint8_t>(hundredths / 360'000), static_cast<uint8_t>(hundredths / 6'000 % 60),
          static_cast<uint8_t>(hundredths / 100 % 60), static_cast<uint8_t>(hundredths % 100)};
}

void SimulatedHost::RunDueEvents() {
  while (!events_.empty() && events_.begin()->first <= now_) {
    // Taken out of the map before it runs, so the event can add others; those already due run in
    // this same loop.
    auto event = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    event();
  }
}

void SimulatedHost::WaitUntil(int64_t deadlineMicros) {
  ++waits_;
  if (beforeEachWait) beforeEachWait();
  RunDueEvents();
  // A waiting key ends the wait with no time passed.
  if (!keys_.empty()) return;
  int64_t next = deadlineMicros;
  for (const SerialLine* line : host_.lines)
    if (line) next = std::min(next, line->WakeMicros());
  if (!events_.empty()) next = std::min(next, events_.begin()->first);
  // A wake time or deadline already past must not turn the clock back.
  now_ = std::max(now_, next);
  RunDueEvents();
  if (now_ > kTimeLimit) Halt(kTimeLimitExitCode);
}

void SimulatedHost::Present(const ScreenImage& image) {
  if (onStep) onStep();
  if (suspended()) ++presentsWhileSuspended_;
  std::memcpy(screen_, image.cells, sizeof(screen_));
  image_ = image;
  // The assignment copied the caller's pointer; this points the image at the copy kept here.
  image_.cells = screen_;
}

bool SimulatedHost::PollKey(Keystroke& key) {
  RunDueEvents();
  if (keys_.empty()) return false;
  key = keys_.front();
  keys_.pop_front();
  return true;
}

bool SimulatedHost::Run(const char* program, WaitHook whileWaiting, void* context) {
  runningHook_ = whileWaiting;
  runningContext_ = context;
  runningToldHangUp_ = false;
  CallRunningHook();
  const bool started = onRunProgram ? onRunProgram(program) : false;
  // Without a hook, ProgramRunsFor still passes time and runs events but calls nobody.
  runningHook_ = nullptr;
  runningContext_ = nullptr;
  return started;
}

void SimulatedHost::ProgramRunsFor(int64_t micros) {
  constexpr int64_t kHookInterval = 1000;
  const int64_t end = now_ + micros;
  while (now_ < end) {
    // Steps end at the next event or after 1000 microseconds. From 5000 with an event at 5300, the
    // hook runs at 5300 and then at 6300. An overdue event still moves time by 1, so the loop
    // ends.
    int64_t next = std::min(end, now_ + kHookInterval);
    if (!events_.empty()) next = std::min(next, std::max(now_, events_.begin()->first));
    now_ = std::max(next, now_ + 1);
    RunDueEvents();
    CallRunningHook();
  }
}

void SimulatedHost::CallRunningHook() {
  if (runningHook_ && runningHook_(runningContext_) && !runningToldHangUp_) {
    runningToldHangUp_ = true;
    ++callerHangUpsTold_;
  }
}

const char* SimulatedHost::InheritedDescriptorFault(int descriptor, bool) {
  return descriptors_.count(descriptor) ? nullptr : "it is not open";
}

SerialLine* SimulatedHost::OpenInheritedDescriptor(int, int descriptor, bool telnet) {
  lastDescriptorTelnet_ = telnet;
  const auto it = descriptors_.find(descriptor);
  return it == descriptors_.end() ? nullptr : it->second;
}

const char* SimulatedHost::Get(const char* name) const {
  const auto it = environment_.find(name);
  return it == environment_.end() ? nullptr : it->second.c_str();
}

std::string SimulatedHost::ScreenRow(int row) const {
  std::string text;
  for (int column = 1; column <= 80; ++column)
    text.push_back(static_cast<char>(CharacterAt(column, row)));
  return text;
}

// Column and row count from 1, two bytes to a cell: column 3 of row 2 is at byte (80 + 2) * 2 =
// 164.
uint8_t SimulatedHost::CharacterAt(int column, int row) const {
  return screen_[((row - 1) * 80 + column - 1) * 2];
}

uint8_t SimulatedHost::AttributeAt(int column, int row) const {
  return screen_[((row - 1) * 80 + column - 1) * 2 + 1];
}

}  // namespace quorvane::host
