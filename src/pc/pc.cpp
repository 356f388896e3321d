#include "pc/pc.h"

#include <algorithm>

#include "halt/program_halt.h"

namespace quorvane::pc {
namespace {

constexpr int64_t kMicrosPerDay = 86'400'000'000LL;
// The PC's timer: 1193182 Hz divided by 65536, about 18.2 ticks a second.
constexpr int64_t kTimerHz = 1'193'182;
constexpr int64_t kTimerDivisor = 65'536;
constexpr uint32_t kTicksPerDay = 0x1800B0;

// Native handler addresses live in the BIOS ROM segment.
constexpr uint16_t kHandlerSegment = 0xF000;
constexpr uint16_t kFirstHandlerOffset = 0xE000;
constexpr FarPointer kDefaultIret{0xF000, 0xFF53};

}  // namespace

Pc::Pc(const host::Host& host) : host_(host), dos_(*this, host), process_(*this, host) {
  startMicros_ = host_.clock->MonotonicMicros();
  nowMicros_ = startMicros_;
  const host::TimeOfDay t = host_.clock->LocalTime();
  startOfDayMicros_ =
      ((t.hour * 3600LL + t.minute * 60LL + t.second) * 100 + t.hundredths) * 10'000;
  InitBiosData();
}

uint8_t Pc::In(uint16_t port) {
  AccessPoint();
  UartBridge* serial = bus_.SerialAt(port);
  const uint8_t value = serial ? serial->In(port) : bus_.In(port);
  NotePoll();
  return value;
}

void Pc::Out(uint16_t port, uint8_t value) {
  AccessPoint();
  if (UartBridge* serial = bus_.SerialAt(port))
    serial->Out(port, value);
  else
    bus_.Out(port, value);
  NoteActivity();
}

void Pc::InitBiosData() {
  for (int vector = 0; vector < 256; ++vector)
    SetVector(static_cast<uint8_t>(vector), kDefaultIret);
  memory_.Write8(bios::kDataSegment, bios::kVideoMode, 3);           // 80 x 25 colour text
  memory_.Write8(bios::kDataSegment, bios::kCursorShape, 0x07);      // end scan line
  memory_.Write8(bios::kDataSegment, bios::kCursorShape + 1, 0x06);  // start scan line
  memory_.Write8(bios::kDataSegment, bios::kModeControl, 0x29);      // text, video on, blink
  for (int cell = 0; cell < 2000; ++cell)
    memory_.Write16(bios::kColourSegment, static_cast<uint16_t>(cell * 2), 0x0720);
  lastTicks_ = TicksSinceMidnight(startOfDayMicros_);
  memory_.Write32(bios::kDataSegment, bios::kTickCount, lastTicks_);
}

uint32_t Pc::TicksSinceMidnight(int64_t microsSinceMidnight) const {
  return static_cast<uint32_t>(microsSinceMidnight * kTimerHz / (kTimerDivisor * 1'000'000));
}

void Pc::UpdateClock() {
  nowMicros_ = std::max(nowMicros_, host_.clock->MonotonicMicros());
  if (nowMicros_ < nextTickMicros_) return;
  const int64_t ofDay = (startOfDayMicros_ + nowMicros_ - startMicros_) % kMicrosPerDay;
  const uint32_t ticks = std::min(TicksSinceMidnight(ofDay), kTicksPerDay - 1);
  if (ticks != lastTicks_) {
    if (ticks < lastTicks_) memory_.Write8(bios::kDataSegment, bios::kMidnightFlag, 1);
    lastTicks_ = ticks;
    memory_.Write32(bios::kDataSegment, bios::kTickCount, ticks);
    NoteActivity();
  }
  nextTickMicros_ = NextTickMicros();
}

int64_t Pc::NextTickMicros() const {
  const int64_t ofDay = (startOfDayMicros_ + nowMicros_ - startMicros_) % kMicrosPerDay;
  const int64_t nextTick = static_cast<int64_t>(TicksSinceMidnight(ofDay)) + 1;
  // First microsecond at which the tick count reaches nextTick.
  const int64_t at = (nextTick * kTimerDivisor * 1'000'000 + kTimerHz - 1) / kTimerHz;
  return nowMicros_ + std::max<int64_t>(1, at - ofDay);
}

int64_t Pc::NextSecondMicros() const {
  const int64_t ofDay = (startOfDayMicros_ + nowMicros_ - startMicros_) % kMicrosPerDay;
  return nowMicros_ + (1'000'000 - ofDay % 1'000'000);
}

void Pc::AddHostBridge(HostBridge* bridge) {
  if (bridgeCount_ < kMaxBridges) bridges_[bridgeCount_++] = bridge;
}

void Pc::PullHost() {
  lastPullMicros_ = nowMicros_;
  if (host_.terminal) {
    host::Keystroke key;
    while (!keyboard_.Full() && host_.terminal->PollKey(key)) {
      keyboard_.Push(key);
      NoteActivity();
    }
  }
  for (int i = 0; i < bridgeCount_; ++i) bridges_[i]->Pull();
}

// Reading the host clock alone costs more than many fast access points. The
// deadlines the PC keeps (the next pull, frame and tick) are a millisecond
// and more apart, and time moves in large steps only where the host is
// asked for something (NoteHostTime), so a program that keeps touching the
// machine sees the clock a few microseconds late at most.
void Pc::ServiceAccessPoint() {
  accessesUntilService_ = kAccessesPerService;
  if (host_.stopRequested && *host_.stopRequested) TakeStopRequest();
  if (--servicesUntilClock_ <= 0) {
    servicesUntilClock_ = kServicesPerClockRead;
    UpdateClock();
  }
  if (lastPullMicros_ < 0 || nowMicros_ - lastPullMicros_ >= kPullIntervalMicros) PullHost();
  accessesUntilService_ = kAccessesPerService;  // an interrupt the pull raised is taken right here
  DeliverInterrupts();
  if (lastFrameMicros_ < 0 || nowMicros_ - lastFrameMicros_ >= kFrameIntervalMicros)
    PresentScreen();
}

// A stop ends the program whatever it waits on, and the exit handler's own
// output waits on nothing either, also when the stop comes during it.
void Pc::TakeStopRequest() {
  if (!devicesLetGo_) {
    devicesLetGo_ = true;
    for (int i = 0; i < bridgeCount_; ++i) bridges_[i]->LetGo();
  }
  if (takingStopRequests_ && !InHandler()) {
    takingStopRequests_ = false;
    Halt(0, "ended by a stop signal from the BBS");
  }
}

int Pc::DeliverInterrupts() {
  // INTR mirrors the controller's output: without it there is nothing to ask.
  if (!pics_ || interruptState_ != kInterruptDeliverable) return 0;
  // Bounded: a device that keeps its line up must not hang the machine.
  int taken = 0;
  for (; taken < 8 && InterruptsEnabled() && !InHandler() && pics_->RequestPending(); ++taken) {
    const uint8_t vector = pics_->Acknowledge();
    const FarPointer target = GetVector(vector);
    interruptState_ = (interruptState_ | kInHandler) & ~kInterruptFlag;
    bool handled = false;
    if (target.segment == kHandlerSegment && target.offset >= kFirstHandlerOffset) {
      const int index = target.offset - kFirstHandlerOffset;
      if (index < handlerCount_) {
        handlers_[index].handler(handlers_[index].context);
        handled = true;
      }
    }
    if (!handled) pics_->DefaultEndOfInterrupt(vector);
    interruptState_ = (interruptState_ | kInterruptFlag) & ~kInHandler;  // IRET restores the flags
    NoteActivity();
  }
  ServiceNextIfDeliverable();  // a line still up after the bound
  return taken;
}

void Pc::ServiceLinesWhileAway() {
  // Each round moves at most a FIFO's worth per line; enough rounds to fill
  // the door's receive ring from a caller who kept typing.
  constexpr int kMaxRounds = 128;
  for (int round = 0; round < kMaxRounds; ++round) {
    UpdateClock();
    for (int i = 0; i < bridgeCount_; ++i) bridges_[i]->Pull();
    if (DeliverInterrupts() == 0) break;
  }
}

bool Pc::CallerCarrier() const {
  for (int i = 0; i < bridgeCount_; ++i)
    if (bridges_[i]->CarrierUp()) return true;
  return false;
}

void Pc::FlushLines() {
  for (int i = 0; i < bridgeCount_; ++i) bridges_[i]->Flush();
}

void Pc::Idle() {
  FlushLines();
  PresentScreen();
  // A door waiting for a key looks at the time of day in whole seconds only;
  // it need not be woken at every tick, which costs the host a wake-up each.
  const int64_t deadline = tickWatched_ ? NextTickMicros() : NextSecondMicros();
  tickWatched_ = false;
  if (host_.waiter) {
    host_.waiter->NoteKeyboardFull(keyboard_.Full());
    host_.waiter->WaitUntil(deadline);
  }
  lastPullMicros_ = -1;  // whatever woke us is taken in at once
  accessesUntilService_ = 0;
  NoteHostTime();
  NoteActivity();
  AccessPoint();
}

uint16_t Pc::VideoSegment() const {
  const bool mono = memory_.Read8(bios::kDataSegment, bios::kVideoMode) == 7;
  return mono ? bios::kMonoSegment : bios::kColourSegment;
}

void Pc::ShowLineWaiting(const char* utf8Line) {
  if (host_.terminal) host_.terminal->ReportToSysop(utf8Line);
  // Light grey on black, from the cursor to the end of its row; the cursor
  // stays, so the program's next text takes the row back.
  // (An address is ASCII; any other character shows as "?".)
  const int row = memory_.Read8(bios::kDataSegment, bios::kCursorPosition + 1);
  int column = memory_.Read8(bios::kDataSegment, bios::kCursorPosition);
  constexpr int kColumns = 80;
  constexpr int kRows = 25;
  constexpr uint8_t kLightGrey = 0x07;
  for (const char* c = utf8Line; *c && column < kColumns && row < kRows; ++c) {
    const uint8_t byte = static_cast<uint8_t>(*c);
    if (byte >= 0x80 && byte < 0xC0) continue;  // the rest of a UTF-8 character
    memory_.Write16(VideoSegment(), static_cast<uint16_t>((row * kColumns + column++) * 2),
                    static_cast<uint16_t>(kLightGrey << 8 | (byte < 0x80 ? byte : '?')));
  }
  PresentScreen();
}

void Pc::PresentScreen() {
  lastFrameMicros_ = nowMicros_;
  if (!host_.terminal) return;
  host::ScreenImage image;
  image.cells = memory_.At(VideoSegment(), 0);
  image.cursorColumn = memory_.Read8(bios::kDataSegment, bios::kCursorPosition);
  image.cursorRow = memory_.Read8(bios::kDataSegment, bios::kCursorPosition + 1);
  image.cursorShape =
      static_cast<uint16_t>(memory_.Read8(bios::kDataSegment, bios::kCursorShape + 1) << 8 |
                            memory_.Read8(bios::kDataSegment, bios::kCursorShape));
  image.videoEnabled = videoEnabled_;
  host_.terminal->Present(image);
}

uint16_t Pc::ReadTickWord() {
  tickWatched_ = true;
  AccessPoint();
  NotePoll();
  return memory_.Read16(bios::kDataSegment, bios::kTickCount);
}

host::TimeOfDay Pc::TimeOfDay() {
  AccessPoint();
  NotePoll();
  const int64_t ofDay = (startOfDayMicros_ + nowMicros_ - startMicros_) % kMicrosPerDay;
  const int64_t hundredths = ofDay / 10'000;
  host::TimeOfDay t;
  t.hour = static_cast<uint8_t>(hundredths / 360'000);
  t.minute = static_cast<uint8_t>(hundredths / 6'000 % 60);
  t.second = static_cast<uint8_t>(hundredths / 100 % 60);
  t.hundredths = static_cast<uint8_t>(hundredths % 100);
  return t;
}

void Pc::DelayMilliseconds(int milliseconds) {
  Sleep(milliseconds, true);
}

void Pc::WaitOutside(int milliseconds) {
  Sleep(milliseconds, false);
}

void Pc::Sleep(int milliseconds, bool wakeAtTicks) {
  AccessPoint();
  const int64_t deadline = nowMicros_ + static_cast<int64_t>(std::max(0, milliseconds)) * 1000;
  while (nowMicros_ < deadline) {
    for (int i = 0; i < bridgeCount_; ++i) bridges_[i]->Flush();
    PresentScreen();
    if (!host_.waiter) break;
    host_.waiter->NoteKeyboardFull(keyboard_.Full());
    host_.waiter->WaitUntil(wakeAtTicks ? std::min(deadline, NextTickMicros()) : deadline);
    lastPullMicros_ = -1;
    accessesUntilService_ = 0;
    NoteHostTime();
    AccessPoint();
  }
  NoteActivity();
}

void Pc::Beep() {
  if (host_.terminal) host_.terminal->Beep();
}

FarPointer Pc::GetVector(uint8_t vector) const {
  return {memory_.Read16(0, static_cast<uint16_t>(vector * 4 + 2)),
          memory_.Read16(0, static_cast<uint16_t>(vector * 4))};
}

void Pc::SetVector(uint8_t vector, FarPointer target) {
  memory_.Write16(0, static_cast<uint16_t>(vector * 4), target.offset);
  memory_.Write16(0, static_cast<uint16_t>(vector * 4 + 2), target.segment);
}

FarPointer Pc::RegisterHandler(InterruptHandler handler, void* context) {
  for (int i = 0; i < handlerCount_; ++i) {
    if (handlers_[i].handler == handler && handlers_[i].context == context)
      return {kHandlerSegment, static_cast<uint16_t>(kFirstHandlerOffset + i)};
  }
  if (handlerCount_ == kMaxHandlers) return kDefaultIret;
  handlers_[handlerCount_] = {handler, context};
  return {kHandlerSegment, static_cast<uint16_t>(kFirstHandlerOffset + handlerCount_++)};
}

const char* Pc::AttachInheritedLine(int com, int handle, bool telnet) {
  if (com < 1 || com > 4 || !host_.lineFactory || !board_) return nullptr;
  if (const char* fault = host_.lineFactory->InheritedDescriptorFault(handle, telnet)) return fault;
  if (host::SerialLine* line = host_.lineFactory->OpenInheritedDescriptor(com, handle, telnet))
    board_->AttachLine(com, line);
  return nullptr;
}

void Pc::SetSerialCardIrq(int com, int irq) {
  if (com < 1 || com > 4 || irq < 1 || irq > 15 || !board_) return;
  board_->SetSerialIrq(com, irq);
}

void Pc::SetLineFault(uint16_t uartBase, const char* reason) {
  for (int i = 0; i < lineFaultCount_; ++i) {
    if (lineFaults_[i].uartBase == uartBase) {
      lineFaults_[i].reason = reason;
      return;
    }
  }
  if (lineFaultCount_ < kMaxLineFaults) lineFaults_[lineFaultCount_++] = {uartBase, reason};
}

const char* Pc::LineFault(uint16_t uartBase) const {
  for (int i = 0; i < lineFaultCount_; ++i) {
    if (lineFaults_[i].uartBase == uartBase) return lineFaults_[i].reason;
  }
  return nullptr;
}

void Pc::HaltWithIdleSignature() {
  interruptState_ |= kInterruptFlag;
  ServiceNextIfDeliverable();
  Idle();  // the next interrupt (a timer tick at the latest) resumes behind 35h CAh
}

void Pc::Int(uint8_t number, Registers& r) {
  AccessPoint();
  switch (number) {
    case 0x10:
      VideoBios(r);
      break;
    case 0x15:
      SystemServices(r);
      break;
    case 0x16:
      KeyboardBios(r);
      break;
    case 0x21:
      DosServices(r);
      NoteHostTime();  // files on a slow disk, a program run
      break;
    case 0x2F:
      MultiplexInterrupt(r);
      break;
    default:
      break;
  }
}

void Pc::VideoBios(Registers& r) {
  NoteActivity();
  switch (r.ah()) {
    case 0x01:  // set cursor shape: CH start, CL end
      memory_.Write8(bios::kDataSegment, bios::kCursorShape, r.cl());
      memory_.Write8(bios::kDataSegment, bios::kCursorShape + 1, r.ch());
      break;
    case 0x02:  // set cursor position: DH row, DL column (page 0 only)
      memory_.Write8(bios::kDataSegment, bios::kCursorPosition, r.dl());
      memory_.Write8(bios::kDataSegment, bios::kCursorPosition + 1, r.dh());
      break;
    case 0x03:  // read cursor position and shape
      r.set_dl(memory_.Read8(bios::kDataSegment, bios::kCursorPosition));
      r.set_dh(memory_.Read8(bios::kDataSegment, bios::kCursorPosition + 1));
      r.set_cl(memory_.Read8(bios::kDataSegment, bios::kCursorShape));
      r.set_ch(memory_.Read8(bios::kDataSegment, bios::kCursorShape + 1));
      break;
    case 0x0F:  // video mode
      r.set_al(memory_.Read8(bios::kDataSegment, bios::kVideoMode));
      r.set_ah(80);
      r.bx &= 0x00FF;
      break;
    default:
      break;
  }
}

void Pc::KeyboardBios(Registers& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      if (keyboard_.Empty()) keyWaitSinceMicros_ = nowMicros_;
      while (keyboard_.Empty()) {
        Idle();
      }
      keyWaitSinceMicros_ = -1;
      {
        const host::Keystroke key = keyboard_.Pop();
        r.ax = static_cast<uint16_t>(key.scan << 8 | key.ascii);
      }
      NoteActivity();
      break;
    case 0x01:
    case 0x11:
      // A poll that puts the PC to sleep answers for the moment it wakes, so a
      // key typed meanwhile is seen now and not one poll later, when a caller's
      // byte may have come in too.
      NotePoll();
      r.zero = keyboard_.Empty();
      if (!r.zero) {
        const host::Keystroke key = keyboard_.Peek();
        r.ax = static_cast<uint16_t>(key.scan << 8 | key.ascii);
      }
      break;
    default:
      break;
  }
}

void Pc::SystemServices(Registers& r) {
  if (!host_.multitasker.desqview) {
    r.carry = true;
    return;
  }
  switch (r.ax) {
    case 0x1000:  // DESQview: give up the rest of the time slice
      Idle();
      break;
    case 0x101A:  // switch to and back from DESQview's stack
    case 0x1025:
      break;
    default:
      break;
  }
}

void Pc::MultiplexInterrupt(Registers& r) {
  switch (r.ax) {
    case 0x1600:
      r.set_al(host_.multitasker.windowsCheck);
      break;
    case 0x1680: {
      // Windows in enhanced mode and the DOS sessions of OS/2 2.x release.
      const uint8_t check = host_.multitasker.windowsCheck;
      const bool windows = check >= 3 && check != 0x80 && check != 0xFF;
      if (windows || host_.multitasker.dosMajor >= 20) {
        r.set_al(0);
        Idle();
      }
      break;
    }
    default:
      break;
  }
}

void Pc::DosServices(Registers& r) {
  switch (r.ah()) {
    case 0x0E:  // select drive
      r.set_al(process_.SelectDrive(r.dl()));
      break;
    case 0x19:  // current drive
      r.set_al(process_.GetCurrentDrive());
      break;
    case 0x2B:  // set date; DESQview answers its signature call instead
      if (r.al() == 0x01 && r.cx == 0x4445 && r.dx == 0x5351 && host_.multitasker.desqview) {
        r.bx = 0x0200;  // DESQview 2.00
        r.set_al(0);
      } else {
        r.set_al(0xFF);
      }
      break;
    case 0x2C: {  // get time
      const host::TimeOfDay t = TimeOfDay();
      r.set_ch(t.hour);
      r.set_cl(t.minute);
      r.set_dh(t.second);
      r.set_dl(t.hundredths);
      break;
    }
    case 0x30:
      r.ax = dos_.GetVersion();
      break;
    default:
      break;
  }
}

}  // namespace quorvane::pc
