#include "selector/program.h"

#include <memory>

#include "door/door.h"
#include "door/door_facts.h"
#include "door/dropfiles/drop_files.h"
#include "door/sysop_report.h"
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

void SelectorMainFlow(pc::Pc& pc, SessionStartup& startup, DoorSession& session, DoorConsole& io,
                      KeyWait& keyWait, DoorRecordFiles& records, bool& chosen) {
  startup.StartSession();
  session.programName = kProgramName;
  io.ClearScreen();
  records.ReadDoorPaths();
  records.ReadDoorRecord();
  LanguageMenu menu(pc, session, io, keyWait, records);
  chosen = menu.ShowLanguageMenu();
  if (chosen) records.ReadyCallersLog();
  records.WriteDoorRecord();
  if (chosen) records.LogChosenLanguage();
  Halt(0, kMenuEnded);
}

// Headless, the BBS's log is the only place a sysop learns why a caller's
// session ended: one line for each end, with the caller's name.
void ReportEnd(pc::Pc& pc, const DoorSession& session, const ShortString& why) {
  // A drop file's name fields are padded, and RBBS joins an empty last name
  // with a blank: the log line takes the name without them.
  ShortString caller = session.userName;
  TrimBlanks(caller);
  ReportToSysop(pc, caller.empty() ? why : caller + ": " + why);
}

void ReportRuntimeError(pc::Pc& pc, LocalConsole& console, const DoorSession& session,
                        const ProgramHalt& halt) {
  const ShortString message = ShortString("Runtime error ") + DecimalText(halt.exitCode) + " at " +
                              halt.runtimeErrorPlace + ".";
  console.WriteLine(message);
  ReportEnd(pc, session, message);
}

void ReportReason(pc::Pc& pc, const DoorSession& session, const DoorRecordFiles& records,
                  const ProgramHalt& halt, bool chosen) {
  if (halt.reason != kMenuEnded) {
    ReportEnd(pc, session, halt.reason);
  } else if (chosen) {
    ReportEnd(pc, session,
              ShortString("chose language ") + DecimalText(records.doorRecord.languageNumber()));
  } else {
    ReportEnd(pc, session, "left the menu without a choice");
  }
}

}  // namespace

int RunProgram(const host::Host& host, int argc, const char* const* argv) {
  auto machine = std::make_unique<pc::Machine>(host);
  auto door = std::make_unique<Door>(machine->pc(), ProgramArguments::From(argc, argv));
  auto records = std::make_unique<DoorRecordFiles>(door->pc, door->args, door->sharedFiles,
                                                   door->io, door->startup);
  DoorFacts facts(door->pc, door->session, door->keyWait);
  if (host.console) host.console->SetFactsSource(&facts);
  ProgramHalt halt;
  bool chosen = false;
  try {
    machine->pc().StartTakingRequests();
    SelectorMainFlow(door->pc, door->startup, door->session, door->io, door->keyWait, *records,
                     chosen);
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
    ReportRuntimeError(door->pc, door->console, door->session, halt);
  } else if (halt.reason) {
    ReportReason(door->pc, door->session, *records, halt, chosen);
  }
  machine->pc().PresentScreen();
  if (host.console) {
    host.console->SetFactsSource(nullptr);
    host.console->SessionEnded(halt.exitCode);
  }
  return halt.exitCode;
}

}  // namespace quorvane
