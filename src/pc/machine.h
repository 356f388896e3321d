#pragma once
// The whole emulated PC board: the CPU-side services and the devices on the
// bus, wired to a host.

#include "host/host.h"
#include "pc/cga.h"
#include "pc/pc.h"

namespace quorvane::pc {

class Machine {
 public:
  explicit Machine(const host::Host& host);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Pc& pc() { return pc_; }
  Cga& cga() { return cga_; }

 private:
  class CgaPort : public IoDevice {
   public:
    CgaPort(Machine& machine) : machine_(machine) {}
    uint8_t In(uint16_t port) override { return machine_.cga_.In(port); }
    void Out(uint16_t port, uint8_t value) override {
      machine_.cga_.Out(port, value);
      machine_.pc_.SetVideoEnabled(machine_.cga_.videoEnabled());
    }

   private:
    Machine& machine_;
  };

  Pc pc_;
  Cga cga_;
  CgaPort cgaPort_{*this};
};

}  // namespace quorvane::pc
