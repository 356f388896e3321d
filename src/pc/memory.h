#pragma once
// The real-mode address space: 1 MiB, addressed by segment and offset. Text
// video memory (B800h, B000h), the BIOS data area (0040h) and the interrupt
// vector table (0000h) live here like on the PC.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace quorvane::pc {

struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;
  friend bool operator==(const FarPointer&, const FarPointer&) = default;
};

class Memory {
 public:
  static constexpr uint32_t kSize = 0x100000;

  // Zeroed by calloc, so the pages the program never touches are never
  // mapped: a machine costs what the door uses of it, not a whole MiB.
  Memory() : bytes_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {
    if (!bytes_) std::abort();
  }

  static constexpr uint32_t Linear(uint16_t segment, uint16_t offset) {
    return ((static_cast<uint32_t>(segment) << 4) + offset) & (kSize - 1);
  }

  uint8_t Read8(uint16_t segment, uint16_t offset) const { return bytes_[Linear(segment, offset)]; }
  void Write8(uint16_t segment, uint16_t offset, uint8_t value) {
    bytes_[Linear(segment, offset)] = value;
  }
  uint16_t Read16(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(Read8(segment, offset) |
                                 Read8(segment, static_cast<uint16_t>(offset + 1)) << 8);
  }
  void Write16(uint16_t segment, uint16_t offset, uint16_t value) {
    Write8(segment, offset, static_cast<uint8_t>(value));
    Write8(segment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(value >> 8));
  }
  uint32_t Read32(uint16_t segment, uint16_t offset) const {
    return Read16(segment, offset) |
           static_cast<uint32_t>(Read16(segment, static_cast<uint16_t>(offset + 2))) << 16;
  }
  void Write32(uint16_t segment, uint16_t offset, uint32_t value) {
    Write16(segment, offset, static_cast<uint16_t>(value));
    Write16(segment, static_cast<uint16_t>(offset + 2), static_cast<uint16_t>(value >> 16));
  }
  // Direct access for block copies; the caller keeps within the 1 MiB.
  uint8_t* At(uint16_t segment, uint16_t offset) { return &bytes_[Linear(segment, offset)]; }
  const uint8_t* At(uint16_t segment, uint16_t offset) const {
    return &bytes_[Linear(segment, offset)];
  }

 private:
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t[], Free> bytes_;
};

// BIOS data area and video memory addresses the door and the PC share.
namespace bios {
inline constexpr uint16_t kDataSegment = 0x0040;
inline constexpr uint16_t kVideoMode = 0x49;       // byte
inline constexpr uint16_t kCursorPosition = 0x50;  // page 0: column byte, row byte
inline constexpr uint16_t kCursorShape = 0x60;     // end scan line byte, start scan line byte
inline constexpr uint16_t kModeControl = 0x65;     // copy of the CGA mode register
inline constexpr uint16_t kTickCount = 0x6C;       // 32-bit ticks since midnight
inline constexpr uint16_t kMidnightFlag = 0x70;
inline constexpr uint16_t kColourSegment = 0xB800;
inline constexpr uint16_t kMonoSegment = 0xB000;
}  // namespace bios

}  // namespace quorvane::pc
