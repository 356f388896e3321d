#pragma once
// The I/O port space. Devices claim port ranges; an unclaimed port reads FFh.
// A test can attach a trace to see every access in order.

#include <cstdint>
#include <vector>

namespace quorvane::pc {

class IoDevice {
 public:
  virtual ~IoDevice() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
};

struct PortAccess {
  bool write = false;
  uint16_t port = 0;
  uint8_t value = 0;
  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

class IoBus {
 public:
  void Map(uint16_t firstPort, uint16_t count, IoDevice* device);
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  // Records every access into `trace` (nullptr stops recording).
  void SetTrace(std::vector<PortAccess>* trace) { trace_ = trace; }

 private:
  struct Range {
    uint16_t first;
    uint16_t count;
    IoDevice* device;
  };
  IoDevice* Find(uint16_t port) const;
  [[gnu::noinline]] void Record(const PortAccess& access);

  static constexpr int kMaxRanges = 16;
  // The PC's devices sit below 400h: their ports are looked up directly.
  static constexpr uint16_t kDirectPorts = 0x400;
  Range ranges_[kMaxRanges] = {};
  int rangeCount_ = 0;
  IoDevice* direct_[kDirectPorts] = {};
  std::vector<PortAccess>* trace_ = nullptr;
};

}  // namespace quorvane::pc
