#include "selector/program.h"

#include <memory>

#include "door/door.h"
#include "door/door_facts.h"
#include "door/dropfiles/drop_files.h"
#include "halt/program_halt.h"
#include "pc/machine.h"
#include "selector/door_record.h"
#include "selector/language_menu.h"

namespace quorvane {
namespace {

constexpr const char* kProgramName =
    "Quorvane 1.0\xE1"
    "5";

// The normal end's reason, told apart from the others by its address.
constexpr const char* kMenuEnded = "the menu ended";

void SelectorMainFlow(Door& door, DoorRecordFiles& records, bool& chosen) {
  door.startup.StartSession();
  door.session.programName = kProgramName;
  door.io.ClearScreen();
  records.ReadDoorPaths();
  records.ReadDoorRecord();
  LanguageMenu menu(door, records);
  chosen = menu.ShowLanguageMenu();
  if (chosen) records.ReadyCallersLog();
  records.WriteDoorRecord();
  if (chosen) records.LogChosenLanguage();
  Halt(0, kMenuEnded);
}

// Headless, the BBS's log is the only place a sysop learns why a caller's
// session ended: one line for each end, with the caller's name.
void ReportEnd(Door& door, const ShortString& why) {
  // A drop file's name fields are padded, and RBBS joins an empty last name
  // with a blank: the log line takes the name without them.
  ShortString caller = door.session.userName;
  TrimBlanks(caller);
  door.ReportToSysop(caller.empty() ? why : caller + ": " + why);
}

void ReportRuntimeError(Door& door, const ProgramHalt& halt) {
  const ShortString message = ShortString("Runtime error ") + DecimalText(halt.exitCode) + " at " +
                              halt.runtimeErrorPlace + ".";
  door.console.WriteLine(message);
  ReportEnd(door, message);
}

void ReportReason(Door& door, const DoorRecordFiles& records, const ProgramHalt& halt,
                  bool chosen) {
  if (halt.reason != kMenuEnded) {
    ReportEnd(door, halt.reason);
  } else if (chosen) {
    ReportEnd(door,
              ShortString("chose language ") + DecimalText(records.doorRecord.languageNumber()));
  } else {
    ReportEnd(door, "left the menu without a choice");
  }
}

}  // namespace

int RunProgram(const host::Host& host, int argc, const char* const* argv) {
  auto machine = std::make_unique<pc::Machine>(host);
  auto door = std::make_unique<Door>(machine->pc(), ProgramArguments::From(argc, argv));
  auto records = std::make_unique<DoorRecordFiles>(*door);
  DoorFacts facts(door->pc, door->session, door->keyWait);
  if (host.console) host.console->SetFactsSource(&facts);
  ProgramHalt halt;
  bool chosen = false;
  try {
    machine->pc().StartTakingRequests();
    SelectorMainFlow(*door, *records, chosen);
  } catch (const ProgramHalt& stop) {
    halt = stop;
  }
  machine->pc().StopTakingRequests();
  if (door->exitHandlerInstalled()) {
    try {
      door->startup.EndSession();
    } catch (const ProgramHalt&) {
      // A failure while shutting down changes nothing of how the program ended.
    }
  }
  if (halt.runtimeErrorPlace) {
    ReportRuntimeError(*door, halt);
  } else if (halt.reason) {
    ReportReason(*door, *records, halt, chosen);
  }
  machine->pc().PresentScreen();
  if (host.console) {
    host.console->SetFactsSource(nullptr);
    host.console->SessionEnded(halt.exitCode);
  }
  return halt.exitCode;
}

}  // namespace quorvane
