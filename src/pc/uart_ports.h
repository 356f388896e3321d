#pragma once
// The eight ports of one UART, for a program that makes many accesses to them
// in a row (a sender's loop). Every access is the one Pc::In or Pc::Out would
// make, access point and all, and takes the same short or whole way. While
// the ports are held, the PC's two countdowns (accesses until the next
// service, polls until it sleeps) live here, where the compiler keeps them in
// registers from one access to the next; they go back to the PC before the
// whole way, and come back from it, so nothing else ever sees them stale.
// So do the values of LSR, MSR and MCR that a read would give the short way:
// only the whole way changes them, so while the ports are held nothing else
// may reach the UART.
// Close() hands them back for good; a halt that unwinds through here finds
// the PC as the whole way left it, since the short way never halts.

#include <algorithm>
#include <cstdint>

#include "pc/pc.h"

namespace quorvane::pc {

class UartPorts {
 public:
  // `base` is the UART's first port, a multiple of 8.
  UartPorts(Pc& pc, uint16_t base)
      : pc_(pc),
        base_(base),
        serial_(pc.bus_.SerialAt(base)),
        accessesLeft_(pc.accessesUntilService_),
        pollsLeft_(pc.pollsUntilSleep_),
        shortLeft_(std::min(accessesLeft_, pollsLeft_) - 1) {
    Look();
  }
  UartPorts(const UartPorts&) = delete;
  UartPorts& operator=(const UartPorts&) = delete;

  uint8_t In(uint8_t offset) {
    const int quiet = offset == uart::kLsr   ? lsr_
                      : offset == uart::kMsr ? msr_
                      : offset == uart::kMcr ? mcr_
                                             : kWholeWay;
    if (quiet != kWholeWay && (--shortLeft_ >= 0 || Recount())) [[likely]] {
      --accessesLeft_;
      --pollsLeft_;
      return static_cast<uint8_t>(quiet);
    }
    const Settled settled = InWholeWay(pc_, static_cast<uint16_t>(base_ + offset), Counts());
    Take(settled);
    return settled.value;
  }
  void Out(uint8_t offset, uint8_t value) {
    // The access point is looked at first: a THR write the short way takes the byte.
    if ((--shortLeft_ >= 0 || accessesLeft_ > 1) &&
        (offset == uart::kMcr ? value == mcr_ : serial_ && serial_->QuietOut(offset, value)))
        [[likely]] {
      --accessesLeft_;
      pollsLeft_ = Pc::kIdlePollsBeforeSleep;
      return;
    }
    Take(OutWholeWay(pc_, static_cast<uint16_t>(base_ + offset), value, Counts()));
  }
  // Pc::EnableInterrupts: an interrupt that is pending is taken right here.
  void EnableInterrupts() {
    pc_.interruptState_ |= Pc::kInterruptFlag;
    if (pc_.interruptState_ == Pc::kInterruptDeliverable) accessesLeft_ = 0;
    if (--accessesLeft_ > 0) {
      --shortLeft_;
      return;
    }
    Take(Service(pc_, Counts()));
  }
  void Close() { Give(pc_, Counts()); }
  Pc& pc() const { return pc_; }

 private:
  // The countdowns by value, so that the whole way takes and returns them in
  // registers and the short way need not load them again after it.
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
  // What a read of LSR, MSR and MCR gives the short way, or kWholeWay. It
  // stays so until the whole way is taken: the short way changes none of it.
  void Look() {
    lsr_ = Quiet(uart::kLsr);
    msr_ = Quiet(uart::kMsr);
    mcr_ = Quiet(uart::kMcr);
  }
  int Quiet(unsigned offset) const {
    uint8_t value;
    return serial_ && serial_->QuietIn(offset, value) ? value : kWholeWay;
  }
  static void Give(Pc& pc, const Settled& counts) {
    pc.accessesUntilService_ = counts.accessesLeft;
    pc.pollsUntilSleep_ = counts.pollsLeft;
  }
  static Settled Back(const Pc& pc, uint8_t value = 0) {
    return {pc.accessesUntilService_, pc.pollsUntilSleep_, value};
  }
  [[gnu::noinline]] static Settled InWholeWay(Pc& pc, uint16_t port, Settled counts) {
    Give(pc, counts);
    const uint8_t value = pc.InWholeWay(port);
    return Back(pc, value);
  }
  [[gnu::noinline]] static Settled OutWholeWay(Pc& pc, uint16_t port, uint8_t value,
                                               Settled counts) {
    Give(pc, counts);
    pc.OutWholeWay(port, value);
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
  static constexpr int kWholeWay = -1;
  int lsr_ = kWholeWay;
  int msr_ = kWholeWay;
  int mcr_ = kWholeWay;
};

}  // namespace quorvane::pc
