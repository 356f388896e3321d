#pragma once
// The ports the serial tests touch, by the names of the register table: the
// UARTs' bases, COM1's registers (base 3F8h plus the register's offset) and
// the two 8259s.
#include <cstdint>

#include "pc/uart16550.h"

namespace quorvane::test {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kCom2 = 0x2F8;
constexpr uint16_t kCom3 = 0x3E8;
constexpr uint16_t kCom4 = 0x2E8;

// COM1's registers; those at one port are told apart by direction and DLAB.
constexpr uint16_t kCom1Rbr = kCom1 + pc::uart::kData;  // read
constexpr uint16_t kCom1Thr = kCom1 + pc::uart::kData;  // write
constexpr uint16_t kCom1Dll = kCom1 + pc::uart::kData;  // with DLAB
constexpr uint16_t kCom1Ier = kCom1 + pc::uart::kIer;
constexpr uint16_t kCom1Dlm = kCom1 + pc::uart::kIer;  // with DLAB
constexpr uint16_t kCom1Iir = kCom1 + pc::uart::kIir;  // read
constexpr uint16_t kCom1Fcr = kCom1 + pc::uart::kFcr;  // write
constexpr uint16_t kCom1Lcr = kCom1 + pc::uart::kLcr;
constexpr uint16_t kCom1Mcr = kCom1 + pc::uart::kMcr;
constexpr uint16_t kCom1Lsr = kCom1 + pc::uart::kLsr;
constexpr uint16_t kCom1Msr = kCom1 + pc::uart::kMsr;
constexpr uint16_t kCom1Scratch = kCom1 + pc::uart::kScratch;

// The 8259s: command (EOI, OCW3) and mask (IMR) ports.
constexpr uint16_t kMasterPic = 0x20;
constexpr uint16_t kMasterPicMask = 0x21;
constexpr uint16_t kSlavePic = 0xA0;
constexpr uint16_t kSlavePicMask = 0xA1;

}  // namespace quorvane::test
