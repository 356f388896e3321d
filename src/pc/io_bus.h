#pragma once
// The I/O port space. Devices claim port ranges; an unclaimed port reads FFh.
// A test can attach a trace to see every access in order. A UART's eight
// ports are also listed by their block of eight, for a dispatch that is one
// compare and one load.

#include <cstdint>
#include <vector>

namespace quorvane::pc {

class UartBridge;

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
  IoBus() = default;
  IoBus(const IoBus&) = delete;
  IoBus& operator=(const IoBus&) = delete;

  void Map(uint16_t firstPort, uint16_t count, IoDevice* device);
  // The eight ports at `basePort` (a multiple of 8, below 400h) to `uart`.
  void MapSerial(uint16_t basePort, UartBridge* uart);
  // The UART whose ports hold `port`; nullptr for any other port, and while
  // a trace is recording (every access then goes through In and Out).
  UartBridge* SerialAt(uint16_t port) const {
    return port < kDirectPorts ? serial_[port / kSerialPorts] : nullptr;
  }
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  // Records every access into `trace` (nullptr stops recording).
  void SetTrace(std::vector<PortAccess>* trace);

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
  static constexpr uint16_t kSerialPorts = 8;
  static constexpr int kSerialBlocks = kDirectPorts / kSerialPorts;
  static constexpr int kMaxSerial = 8;
  UartBridge* serial_[kSerialBlocks] = {};  // empty while tracing
  struct SerialBlock {
    uint16_t basePort;
    UartBridge* uart;
  };
  SerialBlock mappedSerial_[kMaxSerial] = {};
  int mappedSerialCount_ = 0;
  std::vector<PortAccess>* trace_ = nullptr;
};

}  // namespace quorvane::pc
