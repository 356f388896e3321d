#pragma once
// The language menu: lists the entries of QUORVANE.MNU, marks those above the
// caller's security level "Not Available.", pages every 20 entries, and takes
// the caller's choice into the door record and the callers log.
//
// At most 100 entries are listed in one pass: a pass stops reading the menu
// file after its 100th entry, so every listed entry can be chosen.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

class DoorConsole;
class DoorRecordFiles;
class KeyWait;
struct DoorSession;
namespace pc {
class Pc;
}

// One listed line of the menu file, known only while it is listed.
struct MenuEntry {
  int16_t number = 0;
  ShortString displayName;
  int16_t requiredLevel = 0;
  bool available = false;
};

class LanguageMenu {
 public:
  static constexpr int kMaxEntries = 100;
  static constexpr int kPageLength = 20;
  static constexpr const char* kMenuFile = "QUORVANE.MNU";
  enum class PagingAnswer { kContinue, kNonStop, kStop };

  LanguageMenu(pc::Pc& pc, const DoorSession& session, DoorConsole& io, KeyWait& keyWait,
               DoorRecordFiles& records)
      : pc_(pc), session_(session), io_(io), keyWait_(keyWait), records_(records) {}

  // Runs passes until a valid choice or 0; the choice is then in the record.
  // True when a language was chosen.
  bool ShowLanguageMenu();
  PagingAnswer PagingPrompt();

  const ShortString& currentLanguageName() const { return currentLanguageName_; }

 private:
  enum class PagingMode { kNormal, kNonStop, kStop };
  enum class PassResult { kChosen, kQuit, kAgain };
  PassResult RunPass();
  void ListMenuFile();
  void ListEntry(const MenuEntry& entry);
  void RejectChoice(const char* message);

  pc::Pc& pc_;
  const DoorSession& session_;
  DoorConsole& io_;
  KeyWait& keyWait_;
  DoorRecordFiles& records_;
  bool available_[kMaxEntries + 1] = {};
  int16_t entryCount_ = 0;
  PagingMode pagingMode_ = PagingMode::kNormal;
  ShortString currentLanguageName_;
};

}  // namespace quorvane
