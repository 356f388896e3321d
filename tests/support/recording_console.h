#pragma once
// A sysop's console that only records what the door tells it, and asks the
// door's facts the way `quorvane list` would.

#include <string>
#include <vector>

#include "host/session_console.h"

namespace quorvane::testing {

class RecordingConsole : public host::SessionConsole {
 public:
  void SetFactsSource(host::SessionFactsSource* source) override {
    source_ = source;
    sources.push_back(source != nullptr);
  }
  void AwaitSysop() override { ++awaited; }
  void NoteMessage(const char* utf8Line) override { messages.push_back(utf8Line); }
  void SessionEnded(int exitCode) override { endedWith.push_back(exitCode); }

  host::SessionFacts Ask() {
    host::SessionFacts facts;
    if (source_) source_->Describe(facts);
    return facts;
  }

  int awaited = 0;
  std::vector<bool> sources;  // set (true) and taken away (false), in order
  std::vector<std::string> messages;
  std::vector<int> endedWith;

 private:
  host::SessionFactsSource* source_ = nullptr;
};

}  // namespace quorvane::testing
