// A whole session of the door on the simulated host, driven by the fuzz input
// as a caller and a sysop would drive it, in virtual time.
//
// The first byte sets up the node: bit 0 ANSI graphics, bit 1 security level
// 10 (else 0), bit 2 a menu of 21 entries (else 3, one locked at level 10),
// bit 3 a local session (else a caller on COM1 at 38400), bits 4-5 the
// minutes left (60, 1, 3, 20), bit 6 a second byte follows that sets up the
// caller's line as a real one would be: bit 0 telnet on it, bits 1-2 the
// caller's character set (none set, cp437, utf8, auto). Then events, one after another: a byte
// whose value modulo 7 is the kind and whose value divided by 7 is the wait before it, in 50 ms
// steps (a pause: in 10 s steps), and what the kind takes:
//   0-2  caller bytes: a length byte (1-16 by its low four bits), then the bytes
//   3    a sysop key: its ASCII byte
//   4    a sysop extended key: a byte choosing the scan code
//   5    the carrier drops, or comes back
//   6    a pause
// Once the events are over the run goes on for a few virtual seconds; a door
// still waiting then is ended there, and every wait after that too, so each
// run is short. The door must end by itself or be waiting: any exit code but
// 0 aborts (a runtime error, a fatal error, a crash are all faults here), and
// so does any change to the node's files but the caller's record DOORS.TMP
// (the language bytes only) and lines added to CALLERS.LOG.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fuzz/reader_harness.h"
#include "fuzz/scratch_directory.h"
#include "halt/program_halt.h"
#include "host/linux/lines/stream_line.h"
#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "host/sysop_terminal.h"
#include "selector/door_record.h"
#include "selector/program.h"
#include "tests/support/door_sys_fields.h"

namespace {

using quorvane::host::SimulatedHost;
namespace scan = quorvane::host::scan;

constexpr int64_t kStep = 50'000;
constexpr int64_t kPauseStep = 10 * SimulatedHost::kSecond;
constexpr int64_t kLongestScript = 30 * 60 * SimulatedHost::kSecond;
constexpr int64_t kRunOn = 2 * SimulatedHost::kSecond;
constexpr int64_t kTick = 54'925;
constexpr int kWaitingExitCode = 251;
constexpr int kEventKinds = 7;

constexpr uint8_t kScanCodes[] = {scan::kAltD, scan::kF6,    scan::kF7, scan::kF9,
                                  scan::kF10,  scan::kHome,  scan::kUp, scan::kDown,
                                  scan::kLeft, scan::kRight, scan::kF1};
constexpr int kMinutesLeft[] = {60, 1, 3, 20};
constexpr const char* kCallersLog = "Caller: FUZZ CALLER\r\n";

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "session: %s\n", what);
  std::abort();
}

std::string DoorSys(uint8_t setup) {
  const bool local = setup & 8;
  quorvane::testing::DoorSysFields fields;
  fields.comPort = local ? "COM0:" : "COM1:";
  fields.speed = local ? "0" : "38400";
  fields.userName = "FUZZ CALLER";
  fields.securityLevel = setup & 2 ? "10" : "0";
  fields.minutesLeft = std::to_string(kMinutesLeft[(setup >> 4) & 3]);
  fields.graphics = setup & 1 ? "GR" : "NG";
  return quorvane::testing::DoorSysText(fields);
}

std::string Menu(uint8_t setup) {
  if (!(setup & 4)) return "English,0\r\nDeutsch,0\r\nSecret,10\r\n";
  std::string menu;
  for (int i = 1; i <= 21; ++i)
    menu += "Lang" + std::to_string(i) + "," + (i % 7 ? "0" : "10") + "\r\n";
  return menu;
}

// The caller's line as QUORVANE_COM1's options set it up.
void SetUpLine(uint8_t options, quorvane::host::MemoryLine& line, SimulatedHost& sim) {
  using quorvane::host::CharsetSetting;
  constexpr CharsetSetting kSettings[] = {CharsetSetting::kCp437, CharsetSetting::kCp437,
                                          CharsetSetting::kUtf8, CharsetSetting::kAuto};
  const bool telnet = options & 1;
  const int charset = (options >> 1) & 3;
  if (charset == 0 && !telnet) return;
  line.UseCharset(kSettings[charset], &sim, telnet);
}

std::string DoorRecord() {
  std::string record;
  for (int i = 0; i < quorvane::DoorRecord::kSize; ++i)
    record.push_back(static_cast<char>(0x30 + i));
  record[quorvane::DoorRecord::kLanguageOffset] = 1;
  record[quorvane::DoorRecord::kLanguageOffset + 1] = 0;
  return record;
}

// The host's waiter, with time going on while the door polls and the sysop's
// keys wait unread. The simulated host moves time only in a wait that has no
// key waiting, as a real host's waiter returns at once while the terminal has
// input; but real time passes meanwhile, and a door that polls on without
// reading the keys (an XOFF hold, the ANSI probe, a CTS wait, once the type-
// ahead buffer is full) burns a core until its own limit comes, where the
// simulated one would stand still for ever. So after many waits in a row
// that moved no time, the time to the deadline passes, once noted.
class WaiterKeepingTime : public quorvane::host::Waiter {
 public:
  explicit WaiterKeepingTime(SimulatedHost& sim) : sim_(sim) {}
  void WaitUntil(int64_t deadlineMicros) override {
    const int64_t before = sim_.now();
    sim_.WaitUntil(deadlineMicros);
    if (sim_.now() != before) {
      stalledWaits_ = 0;
      return;
    }
    if (++stalledWaits_ < kStalledWaits) return;
    stalledWaits_ = 0;
    static bool noted = false;
    if (!noted) {
      noted = true;
      std::fprintf(stderr, "session: the door polls with the sysop's keys unread\n");
    }
    sim_.ProgramRunsFor(deadlineMicros - sim_.now());
  }

 private:
  static constexpr int kStalledWaits = 100;
  SimulatedHost& sim_;
  int stalledWaits_ = 0;
};

// Ends the run where the door waits, and every wait of its ending after that.
struct EndOfWaiting {
  SimulatedHost* sim;
  void operator()() const {
    sim->After(kTick, *this);
    quorvane::Halt(kWaitingExitCode);
  }
};

// Schedules the events of the input; returns when the last one happens.
int64_t ScheduleEvents(const uint8_t* data, std::size_t size, SimulatedHost& sim,
                       quorvane::host::MemoryLine& line) {
  int64_t at = 0;
  bool carrier = true;
  std::size_t i = 0;
  while (i < size) {
    const uint8_t event = data[i++];
    const int kind = event % kEventKinds;
    at += (event / kEventKinds) * (kind == 6 ? kPauseStep : kStep);
    if (at > kLongestScript) break;
    switch (kind) {
      case 0:
      case 1:
      case 2: {
        if (i >= size) break;
        std::size_t length = (data[i++] & 15) + 1;
        if (length > size - i) length = size - i;
        const std::string bytes(reinterpret_cast<const char*>(data) + i, length);
        i += length;
        sim.At(at, [&line, bytes] { line.Inject(bytes); });
        break;
      }
      case 3:
        if (i >= size) break;
        sim.PressKey({data[i++], 0}, at);
        break;
      case 4:
        if (i >= size) break;
        sim.PressExtended(kScanCodes[data[i++] % std::size(kScanCodes)], at);
        break;
      case 5:
        carrier = !carrier;
        sim.At(at, [&line, carrier] { line.SetCarrier(carrier); });
        break;
      case 6:
        break;
    }
  }
  return at;
}

// The door's configuration, with the node's directory as the BBS's base.
const std::string& DoorConfig() {
  static const std::string config =
      "GAP\r\n" + quorvane::fuzzing::Scratch().path() + "\r\n\r\n\r\n0\r\n";
  return config;
}

// What the node's files must be after the run.
void CheckNodeFiles(const std::string& doorSys, const std::string& menu) {
  const quorvane::fuzzing::ScratchDirectory& scratch = quorvane::fuzzing::Scratch();
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path()))
    names.insert(entry.path().lexically_relative(scratch.path()).string());
  Require(names == std::set<std::string>{"door.cfg", "DOOR.SYS", "QUORVANE.MNU", "NWORK",
                                         "NWORK/DOORS.TMP", "NWORK/CALLERS.LOG"},
          "a file made or removed in the node");
  std::string bytes;
  Require(scratch.Read("DOOR.SYS", bytes) && bytes == doorSys, "DOOR.SYS changed");
  Require(scratch.Read("QUORVANE.MNU", bytes) && bytes == menu, "QUORVANE.MNU changed");
  Require(scratch.Read("door.cfg", bytes) && bytes == DoorConfig(), "door.cfg changed");
  static const std::string record = DoorRecord();
  Require(scratch.Read("NWORK/DOORS.TMP", bytes) && bytes.size() == record.size(),
          "DOORS.TMP not 42 bytes");
  for (std::size_t i = 0; i < record.size(); ++i) {
    const bool language = i == quorvane::DoorRecord::kLanguageOffset ||
                          i == quorvane::DoorRecord::kLanguageOffset + 1;
    Require(language || bytes[i] == record[i], "DOORS.TMP changed outside the language");
  }
  Require(scratch.Read("NWORK/CALLERS.LOG", bytes) && bytes.rfind(kCallersLog, 0) == 0,
          "CALLERS.LOG lost its lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const quorvane::fuzzing::ScratchDirectory& scratch = quorvane::fuzzing::Scratch();
  static const bool prepared = [&] {
    scratch.MakeDirectory("NWORK");
    scratch.Write("door.cfg", DoorConfig());
    return true;
  }();
  (void)prepared;
  const uint8_t setup = data[0];
  const std::string doorSys = DoorSys(setup);
  const std::string menu = Menu(setup);
  scratch.Write("DOOR.SYS", doorSys);
  scratch.Write("QUORVANE.MNU", menu);
  scratch.Write("NWORK/DOORS.TMP", DoorRecord());
  scratch.Write("NWORK/CALLERS.LOG", kCallersLog);

  SimulatedHost sim;
  quorvane::host::MemoryLine line;
  WaiterKeepingTime waiter(sim);
  sim.host().waiter = &waiter;
  sim.host().lines[0] = &line;
  // The door's output in blocks, as a stream line with its buffer takes it.
  line.SetBlockRoom(quorvane::host::StreamLine::kOutputBufferSize);
  sim.onRunProgram = [&sim](const char*) {
    sim.ProgramRunsFor(SimulatedHost::kSecond / 5);
    return true;
  };
  std::size_t events = 1;
  if ((setup & 0x40) && size > 1) SetUpLine(data[events++], line, sim);
  const int64_t lastEvent = ScheduleEvents(data + events, size - events, sim, line);
  sim.At(lastEvent + kRunOn, EndOfWaiting{&sim});

  int exitCode = 0;
  {
    const quorvane::fuzzing::InsideScratch inside;
    const char* argv[] = {"quorvane", "door.cfg"};
    exitCode = quorvane::RunProgram(sim.host(), 2, argv);
  }
  if (exitCode != 0 && exitCode != kWaitingExitCode) {
    std::fprintf(stderr, "session: the door ended with code %d\n", exitCode);
    std::abort();
  }
  CheckNodeFiles(doorSys, menu);
  return 0;
}
