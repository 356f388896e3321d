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

#include <cstdint>

#include "host/host.h"
#include "pc/dos.h"
#include "pc/dos_process.h"
#include "pc/host_bridge.h"
#include "pc/io_bus.h"
#include "pc/keyboard_buffer.h"
#include "pc/memory.h"
#include "pc/registers.h"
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
  // The caller's output costs a handful of port accesses per byte, nearly all
  // of them to a UART register that changes nothing else (LSR, MSR, MCR, THR
  // into a block for the line) at an access point with nothing to do. Those
  // are done right here, in a few loads and stores and without a call; every
  // other access takes the whole way, which does the same thing.
  uint8_t In(uint16_t port) {
    uint8_t value;
    UartBridge* serial = bus_.SerialAt(port);
    if (serial && accessesUntilService_ > 1 && pollsUntilSleep_ > 1 &&
        serial->QuietIn(port % 8u, value)) [[likely]] {
      --accessesUntilService_;
      --pollsUntilSleep_;
      return value;
    }
    return InWholeWay(port);
  }
  void Out(uint16_t port, uint8_t value) {
    UartBridge* serial = bus_.SerialAt(port);
    if (serial && accessesUntilService_ > 1 && serial->QuietOut(port % 8u, value)) [[likely]] {
      --accessesUntilService_;
      NoteActivity();
      return;
    }
    OutWholeWay(port, value);
  }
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
  friend class UartPorts;  // the same access points, its countdowns held in registers
  // An access point, the access through the UART's or the bus's dispatch,
  // and the note of a poll or of activity.
  [[gnu::noinline]] uint8_t InWholeWay(uint16_t port);
  [[gnu::noinline]] void OutWholeWay(uint16_t port, uint8_t value);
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

}  // namespace quorvane::pc
