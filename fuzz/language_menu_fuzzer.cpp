// QUORVANE.MNU as the fuzz input, read and listed by the language menu of a
// door in a local session. The first byte is the caller's security level
// (-128..127), the second picks the keys the sysop types (Enter; S, Enter;
// N, Enter; 1, Enter), the rest is the menu file. A run ends when the menu
// returns, ends the door with its own message, or waits for a key that never
// comes; a runtime error, any other end, or a file left open by a menu
// that returned aborts.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "door/door.h"
#include "fuzz/reader_harness.h"
#include "fuzz/scratch_directory.h"
#include "halt/program_halt.h"
#include "host/sim/simulated_host.h"
#include "pc/machine.h"
#include "selector/door_record.h"
#include "selector/language_menu.h"

namespace {

using quorvane::host::SimulatedHost;

constexpr const char* kKeyScripts[] = {"\r", "S\r", "N\r", "1\r"};
// The keys are all there at the start, so the door idles only once they are
// used up; the first tick it idles past this ends the run.
constexpr int64_t kWaitEnd = SimulatedHost::kSecond;
constexpr int kWaitingExitCode = 251;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const quorvane::fuzzing::ScratchDirectory& scratch = quorvane::fuzzing::Scratch();
  static const bool prepared = [&] {
    scratch.MakeDirectory("NWORK");
    scratch.Write("probe", "");
    return true;
  }();
  (void)prepared;
  scratch.Write("NWORK/CALLERS.LOG", "");
  scratch.Write("QUORVANE.MNU",
                std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));

  SimulatedHost sim;
  quorvane::pc::Machine machine(sim.host());
  quorvane::Door door(machine.pc(), quorvane::ProgramArguments{});
  quorvane::DoorRecordFiles records(door.pc, door.args, door.sharedFiles, door.io, door.startup);
  records.callersLogPath = "NWORK\\CALLERS.LOG";
  door.console.SetWindow(1, 1, 80, 23);
  door.session.sessionStart = {10, 0, 0};
  door.session.securityLevel = static_cast<int8_t>(data[0]);
  sim.TypeKeys(kKeyScripts[data[1] % std::size(kKeyScripts)]);
  sim.At(kWaitEnd, [] { quorvane::Halt(kWaitingExitCode); });

  const quorvane::fuzzing::InsideScratch inside;
  try {
    quorvane::LanguageMenu menu(door.pc, door.session, door.io, door.keyWait, records);
    menu.ShowLanguageMenu();
    // Returned: the menu file and the callers log are closed again.
    const quorvane::pc::DosResult probe = machine.pc().dos().Open("probe", 0x00);
    if (!probe.ok() || probe.ax != quorvane::pc::DosFiles::kFirstHandle) {
      std::fprintf(stderr, "the menu left a file open\n");
      std::abort();
    }
    machine.pc().dos().Close(probe.ax);
  } catch (const quorvane::ProgramHalt& halt) {
    // Its own message ("Error in QUORVANE.MNU!") ends the door with code 1.
    if (halt.runtimeErrorPlace || (halt.exitCode != 1 && halt.exitCode != kWaitingExitCode)) {
      std::fprintf(stderr, "the menu ended the door with code %d at %s\n", halt.exitCode,
                   halt.runtimeErrorPlace ? halt.runtimeErrorPlace : "-");
      std::abort();
    }
  }
  return 0;
}
