#include "fuzz/reader_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "door/door.h"
#include "host/sim/simulated_host.h"
#include "pc/machine.h"
#include "runtime/program_halt.h"

namespace quorvane::fuzzing {
namespace {

// One scratch directory for the whole fuzzing process, removed at its end.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    path_ = std::string(base) + "/quorvane-fuzz-XXXXXX";
    if (!::mkdtemp(path_.data())) std::abort();
    Write("probe", "");
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }

  void Write(const char* name, std::string_view bytes) const {
    const std::string file = path_ + "/" + name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0) std::abort();
      done += static_cast<std::size_t>(put);
    }
    ::close(fd);
  }

 private:
  std::string path_;
};

// The scratch directory is the current directory while a reader runs, as a
// BBS starts the door in its node directory; the fuzzer's own is kept.
class InsideScratch {
 public:
  explicit InsideScratch(const std::string& path) : previous_(::open(".", O_RDONLY | O_CLOEXEC)) {
    if (previous_ < 0 || ::chdir(path.c_str()) != 0) std::abort();
  }
  ~InsideScratch() {
    if (::fchdir(previous_) != 0) std::abort();
    ::close(previous_);
  }

 private:
  int previous_;
};

ScratchDirectory& Scratch() {
  static ScratchDirectory scratch;
  return scratch;
}

}  // namespace

void WriteScratchFile(const char* name, std::string_view bytes) {
  Scratch().Write(name, bytes);
}

void RunReader(const std::vector<InputFile>& files, Step step,
               const std::vector<std::string>& arguments) {
  const ScratchDirectory& scratch = Scratch();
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
  const InsideScratch inside(scratch.path());
  door->session = DoorSession{};
  door->session.dropFileDir = ".\\";
  try {
    step(*door);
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
