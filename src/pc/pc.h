#pragma once
// The emulated PC as the door's drivers see it: I/O ports, the interrupt flag
// and vectors, memory with the BIOS data area and text video memory, the BIOS
// keyboard and timer, and the software interrupts the door calls.
//
// Every port access, software interrupt, key check and tick read is a machine
// access point: host input is pulled in there (keys into the BIOS buffer, line
// bytes into the UARTs), pending IRQs are taken while interrupts are enabled,
// and a program that keeps polling while nothing changes is put to sleep until
// the next host event or timer tick.

#include <algorithm>
#include <cstdint>

#include "host/host.h"
#include "pc/dos.h"
#include "pc/dos_process.h"
#include "pc/host_bridge.h"
#include "pc/io_bus.h"
#include "pc/keyboard_buffer.h"
#include "pc/memory.h"
#include "pc/registers.h"
#include "pc/sysop_service.h"
#include "pc/uart_bridge.h"

namespace quorvane::pc {

// The pair of 8259s as the CPU sees them: an interrupt request line that the
// CPU acknowledges to get the vector.
class InterruptController {
 public:
  virtual ~InterruptController() = default;
  virtual bool RequestPending() const = 0;
  virtual uint8_t Acknowledge() = 0;
  // End of interrupt for a handler that is not the door's own (the BIOS default).
  virtual void DefaultEndOfInterrupt(uint8_t vector) = 0;
};

using InterruptHandler = void (*)(void* context);

// What the board lets the PC change on its serial cards.
class Board {
 public:
  virtual ~Board() = default;
  virtual void AttachLine(int com, host::SerialLine* line) = 0;
  virtual void SetSerialIrq(int com, int irq) = 0;
};

class Pc {
 public:
  explicit Pc(const host::Host& host);
  Pc(const Pc&) = delete;
  Pc& operator=(const Pc&) = delete;

  // --- CPU ---
  // A port access: an access point, then the device's register, then the
  // note of a poll (a read) or of activity (a write).
  [[gnu::noinline]] uint8_t In(uint16_t port);
  [[gnu::noinline]] void Out(uint16_t port, uint8_t value);
  // The PC while a sender makes a run of accesses to one UART; see below.
  class HeldUart;
  // Runs `sender(pc)` with the UART at `base` (its first port, a multiple of
  // 8) held: `pc` is this PC with the same In, Out, DisableInterrupts,
  // EnableInterrupts and TickWord, only faster for that UART's ports.
  template <class Sender>
  [[gnu::always_inline]] void HoldUart(uint16_t base, Sender&& sender);
  void DisableInterrupts() { interruptState_ &= ~kInterruptFlag; }
  void EnableInterrupts() {
    interruptState_ |= kInterruptFlag;
    ServiceNextIfDeliverable();
    AccessPoint();
  }
  bool InterruptsEnabled() const { return (interruptState_ & kInterruptFlag) != 0; }
  // Software interrupt with the usual register conventions (INT 10h, 15h,
  // 16h, 21h without buffers, 2Fh).
  void Int(uint8_t number, Registers& registers);
  // HLT followed by the two bytes 35h CAh: with interrupts enabled, sleeps
  // until the next interrupt or host event and resumes behind the signature.
  void HaltWithIdleSignature();

  // --- Memory, BIOS data ---
  Memory& memory() { return memory_; }
  const Memory& memory() const { return memory_; }
  // The BIOS tick word at 0040:006Ch, read as an access point.
  uint16_t ReadTickWord();
  // The same word without an access point, for a loop that polls ports anyway.
  uint16_t TickWord() {
    tickWatched_ = true;
    return memory_.Read16(bios::kDataSegment, bios::kTickCount);
  }
  host::TimeOfDay TimeOfDay();
  void DelayMilliseconds(int milliseconds);
  // The same wait for a program that waits on something outside the machine,
  // not on the clock: the timer ticks in between wake nobody. Host events still
  // are taken in, and a stop request still ends the program.
  void WaitOutside(int milliseconds);
  void Beep();

  // --- DOS ---
  Dos& dos() { return dos_; }
  DosProcess& process() { return process_; }

  // --- Interrupt vectors ---
  FarPointer GetVector(uint8_t vector) const;
  void SetVector(uint8_t vector, FarPointer target);
  // Gives a native handler a far address that can be put into the vector table.
  FarPointer RegisterHandler(InterruptHandler handler, void* context);

  // --- Host line faults ---
  // A UART's host line that could not be opened, recorded by its bridge with
  // the reason; the door's start-up asks for the port it opened.
  void SetLineFault(uint16_t uartBase, const char* reason);
  // The reason, or nullptr when the line at `uartBase` is fine.
  const char* LineFault(uint16_t uartBase) const;

  // --- The serial cards, as the sysop set them up ---
  // Makes the descriptor `handle`, handed down by the BBS, the line behind
  // COM`com` (1..4), telnet on top when asked. Before the port is opened.
  // Returns why the host refuses the descriptor as a caller's line, or nullptr.
  const char* AttachInheritedLine(int com, int handle, bool telnet);
  // Puts the card of COM`com` on IRQ `irq` (1..15): on this PC the card is
  // jumpered to whatever IRQ the sysop tells the door.
  void SetSerialCardIrq(int com, int irq);
  void SetBoard(Board* board) { board_ = board; }

  // --- Board assembly ---
  IoBus& bus() { return bus_; }
  KeyboardBuffer& keyboard() { return keyboard_; }
  void SetInterruptController(InterruptController* controller) { pics_ = controller; }
  void AddHostBridge(HostBridge* bridge);
  const host::Host& host() const { return host_; }
  // The sysop's side of the host, for the program beside the hardware.
  SysopService sysop() const { return SysopService(host_); }
  // Since when (host monotonic time) the program waits in INT 16h for a key
  // (a line typed at the local keyboard); -1 while it does not.
  int64_t keyWaitSinceMicros() const { return keyWaitSinceMicros_; }

  // --- Access points, idling and the display ---
  // One access point: pulls host input, delivers IRQs, ticks the clock. Most
  // accesses only count down; the rest of the work (host input, the screen,
  // stop requests) is done every few accesses, right after every wait, and at
  // once when an interrupt can be taken (whatever makes one deliverable ends
  // the count). The host clock is read at every few of those, and at the
  // first after anything that can take the host's time (NoteHostTime).
  void AccessPoint() {
    if (--accessesUntilService_ > 0) return;
    ServiceAccessPoint();
  }
  // The interrupt controller's output to the CPU (INTR).
  void SetInterruptRequest(bool level) {
    interruptState_ =
        level ? interruptState_ | kInterruptRequest : interruptState_ & ~kInterruptRequest;
    ServiceNextIfDeliverable();
  }
  // A poll that found nothing new; enough of them in a row put the PC to sleep.
  void NotePoll() {
    if (--pollsUntilSleep_ <= 0) Idle();
  }
  // Something changed (output, a file operation): the program is busy.
  void NoteActivity() { pollsUntilSleep_ = kIdlePollsBeforeSleep; }
  // Time may have passed on the host (a wait, a write, a DOS call): the next
  // access point reads the clock.
  void NoteHostTime() { servicesUntilClock_ = 0; }
  // Sleeps until the next host event or timer tick.
  void Idle();
  // While a child program has the sysop's terminal: the clock runs on and the
  // caller's lines are taken in with their interrupts delivered, but no key is
  // read, nothing is drawn and no request to stop is acted on.
  void ServiceLinesWhileAway();
  // Whether a caller's line is up with carrier (DCD) as the UART last saw it.
  bool CallerCarrier() const;
  // Hands every line's pending output to the host.
  void FlushLines();
  // Shows video memory on the sysop's terminal now.
  void PresentScreen();
  // A host line waits to come up (a listening socket for its caller): the
  // sysop sees `utf8Line` on the local screen at the cursor, over what the
  // program writes there next, or on standard error when headless.
  void ShowLineWaiting(const char* utf8Line);
  // A stop request ends the program only inside its body, where the halt is
  // caught: one that comes while the machine and the door are being built
  // waits for the body's first access point.
  void StartTakingRequests() {
    takingStopRequests_ = true;
    accessesUntilService_ = 0;
  }
  // After the halt: requests to stop no longer end the program.
  void StopTakingRequests() { takingStopRequests_ = false; }
  // Set by the CGA model while the mode register has the video signal off.
  void SetVideoEnabled(bool enabled) { videoEnabled_ = enabled; }

  static constexpr int kIdlePollsBeforeSleep = 48;
  static constexpr int64_t kPullIntervalMicros = 1000;
  static constexpr int64_t kFrameIntervalMicros = 8000;
  static constexpr int kAccessesPerService = 64;
  // Between reads of the host clock while the program only touches the
  // machine: a few thousand accesses, a few microseconds.
  static constexpr int kServicesPerClockRead = 16;

 private:
  void InitBiosData();
  void Sleep(int milliseconds, bool wakeAtTicks);
  uint16_t VideoSegment() const;  // of the BIOS video mode
  void ServiceAccessPoint();
  void TakeStopRequest();
  void UpdateClock();
  void PullHost();
  int DeliverInterrupts();  // how many were taken
  int64_t NextTickMicros() const;
  int64_t NextSecondMicros() const;
  uint32_t TicksSinceMidnight(int64_t microsSinceMidnight) const;
  void VideoBios(Registers& r);
  void KeyboardBios(Registers& r);
  void MultiplexInterrupt(Registers& r);
  void SystemServices(Registers& r);
  void DosServices(Registers& r);

  const host::Host& host_;
  Memory memory_;
  IoBus bus_;
  KeyboardBuffer keyboard_;
  Dos dos_;
  DosProcess process_;
  InterruptController* pics_ = nullptr;
  static constexpr int kMaxBridges = 6;
  HostBridge* bridges_[kMaxBridges] = {};
  int bridgeCount_ = 0;

  struct NativeHandler {
    InterruptHandler handler;
    void* context;
  };
  static constexpr int kMaxHandlers = 16;
  NativeHandler handlers_[kMaxHandlers] = {};
  int handlerCount_ = 0;

  struct LineFaultEntry {
    uint16_t uartBase;
    const char* reason;
  };
  static constexpr int kMaxLineFaults = 4;
  LineFaultEntry lineFaults_[kMaxLineFaults] = {};
  int lineFaultCount_ = 0;

  Board* board_ = nullptr;

  // INTR, the interrupt flag and "in a handler" together, so that an access
  // point tells with one compare whether an interrupt is to be taken.
  static constexpr uint8_t kInterruptRequest = 0x01;
  static constexpr uint8_t kInterruptFlag = 0x02;
  static constexpr uint8_t kInHandler = 0x04;
  static constexpr uint8_t kInterruptDeliverable = kInterruptRequest | kInterruptFlag;
  bool InHandler() const { return (interruptState_ & kInHandler) != 0; }
  void ServiceNextIfDeliverable() {
    if (interruptState_ == kInterruptDeliverable) accessesUntilService_ = 0;
  }
  // Not a byte: a store to it would make the compiler load everything else again.
  unsigned interruptState_ = kInterruptFlag;
  bool videoEnabled_ = true;
  bool takingStopRequests_ = false;
  bool devicesLetGo_ = false;
  // The program looked at the tick count since the PC last slept: it waits in
  // ticks, so the PC wakes at every tick. Otherwise it wakes once a second.
  bool tickWatched_ = false;
  int pollsUntilSleep_ = kIdlePollsBeforeSleep;  // polls in a row without news, counted down
  int64_t startMicros_ = 0;                      // monotonic time at power-on
  int64_t startOfDayMicros_ = 0;                 // time of day at power-on, in microseconds
  int64_t nowMicros_ = 0;                        // monotonic time at the last access point
  int64_t keyWaitSinceMicros_ = -1;
  int64_t lastPullMicros_ = -1;
  int64_t lastFrameMicros_ = -1;
  uint32_t lastTicks_ = 0;
  int accessesUntilService_ = 0;
  int servicesUntilClock_ = 0;  // 0: the next service reads the host clock
  int64_t nextTickMicros_ = 0;  // the tick count needs no work before then
};

// A sender's loop costs a handful of port accesses per byte, nearly all of
// them to a register of its UART that changes nothing else (LSR, MSR, MCR,
// THR into a block for the line; the bridge says which) at an access point
// with nothing to do. While the UART is held, those take a short way of a
// few instructions, and every other access the PC's own way, which does the
// same thing. The PC's two countdowns (accesses until the next service,
// polls until it sleeps) then live here, where the compiler keeps them in
// registers from one access to the next; they go back to the PC before its
// own way, and come back from it, so nothing else ever sees them stale. So
// do the values a read of LSR, MSR and MCR gives the short way, as the
// bridge last gave them: only the PC's own way changes them, so while the
// UART is held nothing else may reach it. A halt that unwinds through here
// finds the PC as its own way left it, since the short way never halts.
class Pc::HeldUart {
 public:
  HeldUart(Pc& pc, uint16_t base)
      : pc_(pc),
        base_(base),
        serial_(pc.bus_.SerialAt(base)),
        accessesLeft_(pc.accessesUntilService_),
        pollsLeft_(pc.pollsUntilSleep_),
        shortLeft_(std::min(accessesLeft_, pollsLeft_) - 1) {
    Look();
  }
  HeldUart(const HeldUart&) = delete;
  HeldUart& operator=(const HeldUart&) = delete;

  [[gnu::always_inline]] uint8_t In(uint16_t port) {
    const unsigned offset = static_cast<uint16_t>(port - base_);
    const int quiet = offset == uart::kLsr   ? lsr_
                      : offset == uart::kMsr ? msr_
                      : offset == uart::kMcr ? mcr_
                                             : kOwnWay;
    if (quiet != kOwnWay && (--shortLeft_ >= 0 || Recount())) [[likely]] {
      --accessesLeft_;
      --pollsLeft_;
      return static_cast<uint8_t>(quiet);
    }
    const Settled settled = InOwnWay(pc_, port, Counts());
    Take(settled);
    return settled.value;
  }
  [[gnu::always_inline]] void Out(uint16_t port, uint8_t value) {
    const unsigned offset = static_cast<uint16_t>(port - base_);
    // The access point is looked at first: a THR write the short way takes the byte.
    if (offset < 8 && (--shortLeft_ >= 0 || accessesLeft_ > 1) &&
        (offset == uart::kMcr ? value == mcr_ : serial_ && serial_->QuietOut(offset, value)))
        [[likely]] {
      --accessesLeft_;
      pollsLeft_ = kIdlePollsBeforeSleep;
      return;
    }
    Take(OutOwnWay(pc_, port, value, Counts()));
  }
  void DisableInterrupts() { pc_.DisableInterrupts(); }
  // Pc::EnableInterrupts: an interrupt that is pending is taken right here.
  [[gnu::always_inline]] void EnableInterrupts() {
    pc_.interruptState_ |= kInterruptFlag;
    if (pc_.interruptState_ == kInterruptDeliverable) accessesLeft_ = 0;
    if (--accessesLeft_ > 0) {
      --shortLeft_;
      return;
    }
    Take(Service(pc_, Counts()));
  }
  uint16_t TickWord() { return pc_.TickWord(); }
  void Release() { Give(pc_, Counts()); }

 private:
  // The countdowns by value, so that the PC's own way takes and returns them
  // in registers and the short way need not load them again after it.
  struct Settled {
    int accessesLeft;
    int pollsLeft;
    uint8_t value;
  };
  Settled Counts() const { return {accessesLeft_, pollsLeft_, 0}; }
  void Take(const Settled& settled) {
    accessesLeft_ = settled.accessesLeft;
    pollsLeft_ = settled.pollsLeft;
    shortLeft_ = std::min(accessesLeft_, pollsLeft_) - 1;
    Look();
  }
  // A read takes the short way while both countdowns are above 1. The reads
  // (and writes) that may still do so are counted in one, kept at or below
  // the smaller countdown less 1, so that most accesses test one number;
  // when it runs out, the countdowns themselves say, for this access too.
  bool Recount() {
    shortLeft_ = std::min(accessesLeft_, pollsLeft_) - 2;
    return shortLeft_ >= 0;
  }
  // What a read of LSR, MSR and MCR gives the short way, or kOwnWay. It
  // stays so until the PC's own way is taken: the short way changes none of it.
  void Look() {
    lsr_ = Quiet(uart::kLsr);
    msr_ = Quiet(uart::kMsr);
    mcr_ = Quiet(uart::kMcr);
  }
  int Quiet(unsigned offset) const {
    uint8_t value;
    return serial_ && serial_->QuietIn(offset, value) ? value : kOwnWay;
  }
  static void Give(Pc& pc, const Settled& counts) {
    pc.accessesUntilService_ = counts.accessesLeft;
    pc.pollsUntilSleep_ = counts.pollsLeft;
  }
  static Settled Back(const Pc& pc, uint8_t value = 0) {
    return {pc.accessesUntilService_, pc.pollsUntilSleep_, value};
  }
  [[gnu::noinline]] static Settled InOwnWay(Pc& pc, uint16_t port, Settled counts) {
    Give(pc, counts);
    const uint8_t value = pc.In(port);
    return Back(pc, value);
  }
  [[gnu::noinline]] static Settled OutOwnWay(Pc& pc, uint16_t port, uint8_t value, Settled counts) {
    Give(pc, counts);
    pc.Out(port, value);
    return Back(pc);
  }
  [[gnu::noinline]] static Settled Service(Pc& pc, Settled counts) {
    Give(pc, counts);
    pc.ServiceAccessPoint();
    return Back(pc);
  }

  Pc& pc_;
  const uint16_t base_;
  UartBridge* const serial_;  // nullptr for a port the bus dispatches, and while tracing
  int accessesLeft_;
  int pollsLeft_;
  int shortLeft_;  // accesses the short way may take before the countdowns are asked
  static constexpr int kOwnWay = -1;
  int lsr_ = kOwnWay;
  int msr_ = kOwnWay;
  int mcr_ = kOwnWay;
};

template <class Sender>
[[gnu::always_inline]] inline void Pc::HoldUart(uint16_t base, Sender&& sender) {
  HeldUart held(*this, base);
  sender(held);
  held.Release();
}

}  // namespace quorvane::pc
