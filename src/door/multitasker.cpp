#include "door/multitasker.h"

#include "pc/pc.h"

namespace quorvane {
namespace {

constexpr uint8_t kOs2MajorVersion = 20;
constexpr uint8_t kOs2IdleMinorVersion = 10;

bool NeverPresent(pc::Pc&) {
  return false;
}

// Plain DOS refuses the invalid date with AL = FFh; DESQview answers the
// signature "DESQ" in CX:DX instead.
bool DesqviewPresent(pc::Pc& pc) {
  pc::Registers r;
  r.ax = 0x2B01;
  r.cx = 0x4445;
  r.dx = 0x5351;
  pc.Int(0x21, r);
  return r.al() != 0xFF;
}

// 00h and 80h: no Windows; 01h and FFh: Windows/386 2.x, which cannot release.
bool WindowsEnhancedPresent(pc::Pc& pc) {
  pc::Registers r;
  r.ax = 0x1600;
  pc.Int(0x2F, r);
  const uint8_t answer = r.al();
  return answer >= 0x03 && answer != 0x80 && answer != 0xFF;
}

void DosVersion(pc::Pc& pc, uint8_t& major, uint8_t& minor) {
  pc::Registers r;
  r.ax = 0x3000;
  pc.Int(0x21, r);
  major = r.al();
  minor = r.ah();
}

bool Os2Present(pc::Pc& pc) {
  uint8_t major = 0, minor = 0;
  DosVersion(pc, major, minor);
  return major >= kOs2MajorVersion && minor < kOs2IdleMinorVersion;
}

bool Os2IdlePresent(pc::Pc& pc) {
  uint8_t major = 0, minor = 0;
  DosVersion(pc, major, minor);
  return major >= kOs2MajorVersion && minor >= kOs2IdleMinorVersion;
}

void ReleaseNothing(pc::Pc&) {}

void DesqviewPause(pc::Pc& pc) {
  pc::Registers r;
  r.ax = 0x101A;  // onto DESQview's stack
  pc.Int(0x15, r);
  r.ax = 0x1000;  // give up the rest of the time slice
  pc.Int(0x15, r);
  r.ax = 0x1025;  // back onto ours
  pc.Int(0x15, r);
}

void ReleaseVirtualMachineSlice(pc::Pc& pc) {
  pc::Registers r;
  r.ax = 0x1680;
  pc.Int(0x2F, r);
}

// HLT followed by 35h CAh, the OS/2 DOS session's idle signature: the PC
// sleeps until the next interrupt and resumes behind the two bytes.
void HaltIdle(pc::Pc& pc) {
  pc.HaltWithIdleSignature();
}

}  // namespace

const Multitasker::DetectRoutine Multitasker::detectRoutines[kKinds] = {
    NeverPresent, DesqviewPresent, WindowsEnhancedPresent, Os2Present, Os2IdlePresent};

const Multitasker::ReleaseRoutine Multitasker::releaseRoutines[kKinds] = {
    ReleaseNothing, DesqviewPause, ReleaseVirtualMachineSlice, ReleaseVirtualMachineSlice,
    HaltIdle};

int16_t Multitasker::DetectMultitasker() {
  for (int16_t kind = kDesqview; kind < kKinds; ++kind) {
    if (detectRoutines[kind](pc_)) {
      releaseKind_ = kind;
      return kind;
    }
  }
  return kNone;
}

void Multitasker::ReleaseTimeSlice() {
  if (releaseKind_ >= 0 && releaseKind_ < kKinds) releaseRoutines[releaseKind_](pc_);
}

}  // namespace quorvane
