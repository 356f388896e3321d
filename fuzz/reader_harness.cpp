#include "fuzz/reader_harness.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "door/door.h"
#include "fuzz/scratch_directory.h"
#include "halt/program_halt.h"
#include "host/sim/simulated_host.h"
#include "pc/machine.h"

namespace quorvane::fuzzing {

void WriteScratchFile(const char* name, std::string_view bytes) {
  Scratch().Write(name, bytes);
}

void RunReader(const std::vector<InputFile>& files, Step step,
               const std::vector<std::string>& arguments) {
  const ScratchDirectory& scratch = Scratch();
  static const bool probeWritten = (scratch.Write("probe", ""), true);
  (void)probeWritten;
  for (const InputFile& file : files) scratch.Write(file.name, file.bytes);

  // One door for the process: the readers touch only the session, the files
  // and the local screen.
  static host::SimulatedHost sim;
  static pc::Machine machine(sim.host());
  static std::unique_ptr<Door> door;
  if (!door) {
    std::vector<const char*> argv{"quorvane"};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    door = std::make_unique<Door>(
        machine.pc(), ProgramArguments::From(static_cast<int>(argv.size()), argv.data()));
  }
  const InsideScratch inside;
  door->session = DoorSession{};
  door->session.dropFileDir = ".\\";
  try {
    step(door->dropFileParts());
  } catch (const ProgramHalt& halt) {
    // A start-up message ends the door with code 0; nothing else may.
    if (halt.exitCode != 0 || halt.runtimeErrorPlace) {
      std::fprintf(stderr, "reader ended the door with code %d at %s\n", halt.exitCode,
                   halt.runtimeErrorPlace ? halt.runtimeErrorPlace : "-");
      std::abort();
    }
  }
  // Every file the reader opened is closed again: the first handle is free.
  const pc::DosResult probe = machine.pc().dos().Open("probe", 0x00);
  if (!probe.ok() || probe.ax != pc::DosFiles::kFirstHandle) {
    std::fprintf(stderr, "reader left a file open\n");
    std::abort();
  }
  machine.pc().dos().Close(probe.ax);
}

}  // namespace quorvane::fuzzing
