/*
 * Shows the menu in passes until the caller picks an allowed language or quits. Each pass reads
 * the menu file afresh, opens the callers log, and fills entryCount_ and available_, against which
 * RunPass then checks the number typed. A rejected number or a quit closes the log; a choice goes
 * into the record in memory only and leaves the log open for the code that writes both.
 */
#include "selector/language_menu.h"

#include "door/door_console.h"
#include "door/door_session.h"
#include "door/key_wait.h"
#include "halt/program_halt.h"
#include "pc/pc.h"
#include "runtime/field_reader.h"
#include "runtime/number_text.h"
#include "runtime/text_file.h"
#include "selector/door_record.h"
#include "selector/fatal_error.h"

namespace quorvane {
namespace {

constexpr int kLightBlue = 9;
constexpr int kLightRed = 12;
constexpr int kWhite = 15;
// Must match the length of PagingPrompt's text; with fewer blanks its end would stay on the
// screen.
constexpr int kPromptLength = 36;

// The text after the program name on the title line.
constexpr const char* kNotice = " - choose the language your BBS talks to you in";

int LastComma(const ShortString& line) {
  for (int i = line.size() - 1; i >= 0; --i)
    if (line[i] == ',') return i;
  return -1;
}

int FirstComma(const ShortString& line) {
  for (int i = 0; i < line.size(); ++i)
    if (line[i] == ',') return i;
  return -1;
}

}  // namespace

bool LanguageMenu::ShowLanguageMenu() {
  PassResult result = PassResult::kAgain;
  while (result == PassResult::kAgain) result = RunPass();
  return result == PassResult::kChosen;
}

LanguageMenu::PassResult LanguageMenu::RunPass() {
  DoorConsole& io = io_;
  io.SetColor(kLightBlue, 0);
  io.ClearScreen();
  io.SetColor(kLightBlue, 0);
  io.DoorWrite(
      " Quorvane 1.0\xE1"
      "5");
  io.SetColor(kWhite, 0);
  io.DoorWrite(kNotice);
  io.DoorWriteLn("");
  io.DoorWriteLn("");

  ListMenuFile();

  io.DoorWriteLn("");
  io.SetColor(kLightBlue, 0);
  io.DoorWrite("You are currently using: ");
  io.SetColor(kWhite, 0);
  io.DoorWriteLn(currentLanguageName_);

  io.SetColor(kLightBlue, 0);
  io.DoorWrite("Choose Language (<ENTER> to quit): ");
  io.SetColor(kWhite, 0);
  const int16_t choice = keyWait_.InputNumber();

  // The range check comes before available_ is indexed; after a stop at entry 20, 21 is rejected
  // though the file may hold more.
  if (choice < 0 || choice > entryCount_) {
    RejectChoice("Invalid Input!");
    return PassResult::kAgain;
  }
  // Slot 0 is never filled, so 0 must not reach this test or quitting would be refused.
  if (choice >= 1 && !available_[choice]) {
    RejectChoice("Sorry, your security level is too low for this language.");
    return PassResult::kAgain;
  }
  if (choice == 0) {
    records_.CloseCallersLog();
    return PassResult::kQuit;
  }
  // The log stays open: its line follows the record's write.
  records_.doorRecord.setLanguageNumber(choice);
  return PassResult::kChosen;
}

void LanguageMenu::RejectChoice(const char* message) {
  // The next pass opens the log again, so it is closed here, before the wait for a key.
  records_.CloseCallersLog();
  io_.SetColor(kLightRed, 0);
  io_.DoorWriteLn(message);
  io_.SetColor(kWhite, 0);
  io_.DoorWriteLn("Press any key to continue.....");
  keyWait_.GetKey();
}

void LanguageMenu::ListMenuFile() {
  TextFile menu(pc_);
  menu.Assign(kMenuFile);
  if (menu.Reset() != 0) FatalError(io_, pc_, ShortString("File Not Found - ") + kMenuFile);
  records_.OpenCallersLog();

  // available_ is not cleared: slots left from an earlier pass lie above entryCount_ and cannot be
  // chosen.
  entryCount_ = 0;
  pagingMode_ = PagingMode::kNormal;
  // Kept across lines: one without a comma takes the level of the last line that had one.
  ShortString levelText;
  io_.SetColor(kWhite, 0);

  FieldReader reader(menu);
  while (pagingMode_ != PagingMode::kStop && entryCount_ < kMaxEntries && !reader.AtEnd()) {
    ShortString line = reader.ReadTextField();
    if (menu.ioError()) RuntimeError(menu.ioError(), "ShowLanguageMenu");
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) continue;

    MenuEntry entry;
    entry.displayName = line;
    const int first = FirstComma(line);
    if (first >= 0) {
      entry.displayName = line.Substring(0, first);
      // The name ends at the first comma and the level starts after the last: "English,UK,10"
      // gives "English" and 10.
      levelText = ShortString(" ") + line.Substring(LastComma(line) + 1, ShortString::kCapacity);
    }
    int start = 0;
    while (levelText[start] == ' ' && start < levelText.size()) ++start;
    int32_t level = 0;
    if (!ParseNumberToken(levelText.data() + start, levelText.size() - start, level))
      FatalError(io_, pc_, "Error in QUORVANE.MNU!");
    entry.number = static_cast<int16_t>(entryCount_ + 1);
    // Clamped rather than cast: 40000 cast to 16 bits would become -25536 and open the entry to
    // low levels.
    entry.requiredLevel = ClampToInt16(level);
    entry.available = entry.requiredLevel <= session_.securityLevel;
    ListEntry(entry);
  }
  const uint16_t closed = menu.Close();
  if (closed) RuntimeError(closed, "ShowLanguageMenu");
}

void LanguageMenu::ListEntry(const MenuEntry& entry) {
  DoorConsole& io = io_;
  const int16_t number = entry.number;
  entryCount_ = number;
  // Set even for an unavailable entry; a pass that ends before this number leaves the name as it
  // was.
  if (number == records_.doorRecord.languageNumber()) currentLanguageName_ = entry.displayName;

  io.SetColor(kLightBlue, 0);
  if (number < 10) io.DoorWrite(" ");
  io.DoorWriteNumber(number);
  io.DoorWrite(". ");
  io.SetColor(kWhite, 0);
  io.DoorWriteLn(entry.available ? entry.displayName : ShortString("Not Available."));
  available_[number] = entry.available;

  if (number % kPageLength == 0 && pagingMode_ != PagingMode::kNonStop) {
    switch (PagingPrompt()) {
      case PagingAnswer::kContinue:
        break;
      case PagingAnswer::kNonStop:
        pagingMode_ = PagingMode::kNonStop;
        break;
      case PagingAnswer::kStop:
        // Ends the loop in ListMenuFile; the numbers listed so far stay in range for the choice.
        pagingMode_ = PagingMode::kStop;
        break;
    }
  }
}

LanguageMenu::PagingAnswer LanguageMenu::PagingPrompt() {
  DoorConsole& io = io_;
  io.SetColor(kWhite, 0);
  io.DoorWrite("<S>top, <N>onstop, <ENTER> for more?");
  uint8_t key = 0;
  for (;;) {
    key = keyWait_.GetKey();
    // 's' (115) becomes 'S' (83), so either case is accepted.
    if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 32);
    if (key == 'S' || key == 'N' || key == '\r') break;
  }
  // A carriage return brings both cursors back to the prompt's first column,
  // with or without ANSI.
  ShortString blanks;
  for (int i = 0; i < kPromptLength; ++i) blanks.push_back(' ');
  io.DoorWrite("\r");
  io.DoorWrite(blanks);
  io.DoorWrite("\r");
  return key == 'S'   ? PagingAnswer::kStop
         : key == 'N' ? PagingAnswer::kNonStop
                      : PagingAnswer::kContinue;
}

}  // namespace quorvane
