/*
 * Drives a pair of interrupt controllers through ports 20h/21h and A0h/A1h and checks which
 * request the CPU gets to see. A test raises a line with SetIrq, asks RequestPending whether it
 * may be delivered, and takes it with Acknowledge, which returns the vector and marks the IRQ in
 * service until an end of interrupt. Master IRQs arrive at 08h plus the IRQ, slave IRQs at 70h
 * plus the IRQ less 8.
 */
#include "pc/pic8259.h"

#include <gtest/gtest.h>

namespace quorvane::pc {
namespace {

// A pair with every input open.
class PicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pics.Out(0x21, 0x00);
    pics.Out(0xA1, 0x00);
  }
  PicPair pics;
};

TEST_F(PicTest, MaskRegisterHoldsRequestsBack) {
  pics.Out(0x21, 0x10);
  pics.SetIrq(4, true);
  EXPECT_FALSE(pics.RequestPending());
  EXPECT_EQ(pics.In(0x21), 0x10);
  pics.Out(0x21, 0x00);
  ASSERT_TRUE(pics.RequestPending());
  EXPECT_EQ(pics.Acknowledge(), 0x0C);
}

TEST_F(PicTest, BootMasksLeaveTheSerialIrqsAndSlaveClosedButTheCascadeOpen) {
  // A second pair is needed because SetUp has already opened the masks of the fixture's own. 18h
  // covers IRQ 3 and 4, 04h the cascade.
  PicPair boot;
  EXPECT_EQ(boot.In(0x21) & 0x18, 0x18);
  EXPECT_EQ(boot.In(0x21) & 0x04, 0x00);
  EXPECT_EQ(boot.In(0xA1), 0xFF);
}

TEST_F(PicTest, EdgeTriggered) {
  pics.SetIrq(3, true);
  EXPECT_EQ(pics.Acknowledge(), 0x0B);
  pics.Out(0x20, 0x20);
  EXPECT_FALSE(pics.RequestPending()) << "a line still high is no new request";
  pics.SetIrq(3, false);
  pics.SetIrq(3, true);
  EXPECT_TRUE(pics.RequestPending());
  pics.SetIrq(3, false);
  EXPECT_FALSE(pics.RequestPending()) << "a line that drops before the CPU takes it withdraws";
}

TEST_F(PicTest, PriorityAndNesting) {
  pics.SetIrq(4, true);
  pics.SetIrq(5, true);
  EXPECT_EQ(pics.Acknowledge(), 0x0C);
  EXPECT_FALSE(pics.RequestPending()) << "IRQ 5 waits while IRQ 4 is in service";
  pics.SetIrq(3, true);
  EXPECT_EQ(pics.Acknowledge(), 0x0B) << "IRQ 3 nests inside IRQ 4";
  pics.Out(0x20, 0x20);  // ends IRQ 3, the highest in service
  EXPECT_EQ(pics.master().isr(), 0x10);
  EXPECT_FALSE(pics.RequestPending());
  pics.Out(0x20, 0x20);
  EXPECT_EQ(pics.Acknowledge(), 0x0D);
}

TEST_F(PicTest, SlaveIrqTenArrivesOnVector72hThroughTheCascade) {
  pics.Out(0xA1, 0xFF);
  pics.SetIrq(10, true);
  EXPECT_FALSE(pics.RequestPending()) << "masked at A1h";
  // IRQ 10 is the slave's input 2, so bit 2 opens it and the vector is 70h + 2.
  pics.Out(0xA1, 0xFF & ~0x04);
  ASSERT_TRUE(pics.RequestPending());
  EXPECT_EQ(pics.Acknowledge(), 0x72);
  EXPECT_EQ(pics.master().isr(), 0x04);
  EXPECT_EQ(pics.slave().isr(), 0x04);
  pics.SetIrq(10, false);
  pics.SetIrq(10, true);
  pics.Out(0x20, 0x20);
  EXPECT_FALSE(pics.RequestPending()) << "the slave still has IRQ 10 in service";
  pics.Out(0xA0, 0x20);
  EXPECT_TRUE(pics.RequestPending()) << "EOI to both ends it";
  EXPECT_EQ(pics.Acknowledge(), 0x72);
  pics.Out(0xA0, 0x20);
  pics.Out(0x20, 0x20);
  EXPECT_EQ(pics.master().isr(), 0x00);
  EXPECT_EQ(pics.slave().isr(), 0x00);
}

TEST_F(PicTest, Ocw3SelectsIrrOrIsrForReads) {
  pics.SetIrq(4, true);
  pics.SetIrq(6, true);
  // Taking IRQ 4 moves its bit from IRR to ISR: 50h becomes 40h in IRR and 10h in ISR.
  pics.Acknowledge();
  EXPECT_EQ(pics.In(0x20), 0x40) << "IRR by default";
  pics.Out(0x20, 0x0B);
  EXPECT_EQ(pics.In(0x20), 0x10);
  pics.Out(0x20, 0x0A);
  EXPECT_EQ(pics.In(0x20), 0x40);
  pics.Out(0x20, 0x64);  // specific EOI for IRQ 4
  EXPECT_EQ(pics.master().isr(), 0x00);
}

TEST_F(PicTest, DefaultEndOfInterruptFreesBothControllers) {
  pics.SetIrq(12, true);
  // The vector alone tells which controllers to free: 74h is slave input 4 and needs both, 0Bh
  // below needs the master only.
  const uint8_t vector = pics.Acknowledge();
  EXPECT_EQ(vector, 0x74);
  pics.DefaultEndOfInterrupt(vector);
  EXPECT_EQ(pics.master().isr(), 0x00);
  EXPECT_EQ(pics.slave().isr(), 0x00);
  pics.SetIrq(3, true);
  pics.DefaultEndOfInterrupt(pics.Acknowledge());
  EXPECT_EQ(pics.master().isr(), 0x00);
}

}  // namespace
}  // namespace quorvane::pc
