#include "selector/program.h"

#include <memory>

#include "door/door.h"
#include "door/door_facts.h"
#include "pc/machine.h"
#include "runtime/program_halt.h"
#include "selector/language_menu.h"

namespace quorvane {
namespace {

constexpr const char* kProgramName =
    "Quorvane 1.0\xE1"
    "5";

void SelectorMainFlow(Door& door) {
  door.startup.StartSession();
  door.session.programName = kProgramName;
  door.io.ClearScreen();
  door.records.ReadDoorPaths();
  door.records.ReadDoorRecord();
  LanguageMenu menu(door);
  menu.ShowLanguageMenu();
  door.records.WriteDoorRecord();
  Halt(0);
}

void ReportRuntimeError(Door& door, const ProgramHalt& halt) {
  const ShortString message = ShortString("Runtime error ") + DecimalText(halt.exitCode) + " at " +
                              halt.runtimeErrorPlace + ".";
  door.console.WriteLine(message);
  door.ReportToSysop(message);
}

}  // namespace

int RunProgram(const host::Host& host, int argc, const char* const* argv) {
  auto machine = std::make_unique<pc::Machine>(host);
  auto door = std::make_unique<Door>(machine->pc(), ProgramArguments::From(argc, argv));
  DoorFacts facts(*door);
  if (host.console) host.console->SetFactsSource(&facts);
  ProgramHalt halt;
  try {
    SelectorMainFlow(*door);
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
  if (halt.runtimeErrorPlace) ReportRuntimeError(*door, halt);
  machine->pc().PresentScreen();
  if (host.console) {
    host.console->SetFactsSource(nullptr);
    host.console->SessionEnded(halt.exitCode);
  }
  return halt.exitCode;
}

}  // namespace quorvane
