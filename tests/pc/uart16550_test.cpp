/*
 * Exercises the UART model on its own, with the test playing both neighbours. As the CPU it reads
 * and writes registers by offset; as the host it feeds ReceiveByte, ReceiverIdle and
 * SetModemInputs and collects bytes to send. Each step is judged by the registers, by
 * interruptLine, or by the levels the interrupt sink recorded. Several register reads have side
 * effects, so the order of the reads is part of what is tested.
 */
#include "pc/uart16550.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane::pc {
namespace {

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uart.SetInterruptSink(
        [](void* self, bool level) { static_cast<UartTest*>(self)->levels.push_back(level); },
        this);
    // Starts the record empty, so levels holds just the changes the test itself causes.
    levels.clear();
  }
  // OUT2 on and the given interrupts enabled, as a driver leaves it.
  void Enable(uint8_t ier) {
    uart.Write(uart::kMcr, Mcr::kOut2 | Mcr::kDtr | Mcr::kRts);
    uart.Write(uart::kIer, ier);
  }
  // Delivers consecutive values, 'a', 'b', 'c' and so on, so that a reader can check order as well
  // as count.
  void Receive(int count, uint8_t first = 'a') {
    for (int i = 0; i < count; ++i) uart.ReceiveByte(static_cast<uint8_t>(first + i));
  }

  Uart16550 uart;
  std::vector<bool> levels;
};

TEST_F(UartTest, DivisorLatchSharesOffsetsZeroAndOne) {
  uart.Write(uart::kIer, 0x0F);
  uart.Write(uart::kLcr, 0x83);
  // Bit 7 of LCR turns offsets 0 and 1 into the low and high divisor bytes: 80h and 01h make
  // 0180h, or 384.
  uart.Write(uart::kData, 0x80);
  uart.Write(uart::kIer, 0x01);
  EXPECT_EQ(uart.divisor(), 0x0180);
  EXPECT_EQ(uart.Read(uart::kData), 0x80);
  EXPECT_EQ(uart.Read(uart::kIer), 0x01);
  EXPECT_FALSE(uart.TransmitPending()) << "a divisor byte must not be sent";
  uart.Write(uart::kLcr, 0x03);
  EXPECT_EQ(uart.Read(uart::kIer), 0x0F) << "IER kept its value behind the latch";
  EXPECT_EQ(uart.divisor(), 0x0180);
  uart.Write(uart::kIer, 0xFF);
  EXPECT_EQ(uart.Read(uart::kIer), 0x0F) << "only IER bits 0-3 exist";
}

TEST_F(UartTest, FifoControlValues) {
  struct Case {
    uint8_t fcr;
    bool enabled;
    int trigger;
    uint8_t iirHighBits;
  };
  // The top two bits of FCR choose the trigger, 1, 4, 8 or 14, but count only with bit 0 set: C0h
  // leaves the FIFO off and the trigger at 1. IIR shows C0h in its high bits while the FIFO is on.
  const Case cases[] = {{0x00, false, 1, 0x00}, {0x01, true, 1, 0xC0},  {0x41, true, 4, 0xC0},
                        {0x81, true, 8, 0xC0},  {0xC1, true, 14, 0xC0}, {0xC7, true, 14, 0xC0},
                        {0xC0, false, 1, 0x00}};
  for (const Case& c : cases) {
    Uart16550 fresh;
    fresh.Write(uart::kFcr, c.fcr);
    EXPECT_EQ(fresh.fifoEnabled(), c.enabled) << std::hex << int(c.fcr);
    EXPECT_EQ(fresh.receiveTrigger(), c.trigger) << std::hex << int(c.fcr);
    EXPECT_EQ(fresh.Read(uart::kIir), c.iirHighBits | Iir::kNoInterrupt) << std::hex << int(c.fcr);
  }
}

TEST_F(UartTest, ReceivedDataInterruptAtEachTriggerLevel) {
  const struct {
    uint8_t fcr;
    int trigger;
  } levelsTable[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
  for (const auto& level : levelsTable) {
    Uart16550 u;
    u.Write(uart::kMcr, Mcr::kOut2);
    u.Write(uart::kIer, Ier::kReceivedData);
    u.Write(uart::kFcr, level.fcr);
    // With FCR C1h, 13 bytes leave the line low and IIR at C1h, FIFO on and nothing pending. The
    // 14th raises the line and gives C4h, and one read brings the count back to 13 and drops it.
    for (int i = 0; i < level.trigger - 1; ++i) u.ReceiveByte('x');
    EXPECT_FALSE(u.interruptLine()) << "below trigger " << level.trigger;
    EXPECT_EQ(u.Read(uart::kIir), 0xC1);
    u.ReceiveByte('x');
    EXPECT_TRUE(u.interruptLine()) << "at trigger " << level.trigger;
    EXPECT_EQ(u.Read(uart::kIir), 0xC4);
    u.Read(uart::kData);
    EXPECT_FALSE(u.interruptLine()) << "below trigger again";
  }
}

TEST_F(UartTest, CharacterTimeoutNamesBytesBelowTheTrigger) {
  Enable(Ier::kReceivedData);
  uart.Write(uart::kFcr, 0xC1);
  Receive(3);
  EXPECT_FALSE(uart.interruptLine());
  // Three bytes are below the trigger of 14, so without the idle notice they would wait with no
  // interrupt. IIR then reads CCh: C0h for the FIFO plus 0Ch for the time-out.
  uart.ReceiverIdle();
  EXPECT_TRUE(uart.interruptLine());
  EXPECT_EQ(uart.Read(uart::kIir), 0xCC);
  EXPECT_EQ(uart.Read(uart::kIir) & 0x07, 0x04) << "a driver testing (IIR and 07h) = 04h sees it";
  EXPECT_EQ(uart.Read(uart::kData), 'a');
  EXPECT_FALSE(uart.interruptLine()) << "a read restarts the time-out";
  EXPECT_EQ(uart.Read(uart::kLsr) & Lsr::kDataReady, Lsr::kDataReady);
  uart.Read(uart::kData);
  uart.Read(uart::kData);
  EXPECT_EQ(uart.Read(uart::kLsr) & Lsr::kDataReady, 0);
  uart.ReceiverIdle();
  EXPECT_FALSE(uart.interruptLine()) << "an empty FIFO has nothing to time out";
}

TEST_F(UartTest, Out2GatesTheInterruptOutput) {
  // IER is written with OUT2 still off, which is why this test does not use Enable.
  uart.Write(uart::kIer, Ier::kReceivedData);
  Receive(1);
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kReceivedData) << "pending inside the UART";
  EXPECT_FALSE(uart.interruptLine()) << "but not on the bus without OUT2";
  uart.Write(uart::kMcr, Mcr::kOut2);
  EXPECT_TRUE(uart.interruptLine());
  uart.Write(uart::kMcr, Mcr::kDtr);
  EXPECT_FALSE(uart.interruptLine());
  // The byte that came in while OUT2 was off made no call to the sink; the two entries come from
  // OUT2 going on and off.
  EXPECT_EQ(levels, (std::vector<bool>{true, false})) << "the sink hears every change";
}

TEST_F(UartTest, WithoutFifoOneByteHoldsAndTheNextOverruns) {
  Enable(Ier::kReceivedData | Ier::kLineStatus);
  EXPECT_EQ(uart.ReceiveRoom(), 1);
  Receive(1);
  EXPECT_EQ(uart.ReceiveRoom(), 0);
  // The FIFO is off and its single place is taken, so this byte is dropped and only the overrun
  // flag tells of it.
  uart.ReceiveByte('z');
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kLineStatus) << "overrun outranks received data";
  EXPECT_EQ(uart.Read(uart::kLsr),
            Lsr::kDataReady | Lsr::kOverrun | Lsr::kTransmitterEmpty | Lsr::kTransmitterIdle);
  // The read before this one cleared the overrun. That also takes the line-status cause away, so
  // the next IIR read falls back to received data.
  EXPECT_EQ(uart.Read(uart::kLsr) & Lsr::kOverrun, 0) << "reading LSR clears the overrun";
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kReceivedData);
  EXPECT_EQ(uart.Read(uart::kData), 'a') << "the held byte survives, the late one is lost";
}

TEST_F(UartTest, FifoHoldsSixteenAndTurningItOffEmptiesIt) {
  uart.Write(uart::kFcr, 0x01);
  EXPECT_EQ(uart.ReceiveRoom(), 16);
  Receive(16);
  EXPECT_EQ(uart.ReceiveRoom(), 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(uart.Read(uart::kData), 'a' + i);
  Receive(5);
  uart.Write(uart::kFcr, 0x00);
  EXPECT_EQ(uart.Read(uart::kLsr) & Lsr::kDataReady, 0);
  EXPECT_EQ(uart.ReceiveRoom(), 1);
  uart.Write(uart::kFcr, 0x01);
  Receive(5);
  // The FIFO is already on, so 03h differs from the current setting only in bit 1. That bit is
  // what empties the FIFO here, not a change of mode.
  uart.Write(uart::kFcr, 0x03);
  EXPECT_EQ(uart.Read(uart::kLsr) & Lsr::kDataReady, 0) << "FCR bit 1 clears the receive FIFO";
}

TEST_F(UartTest, TransmitterEmptyAsSoonAsTheHostTakesTheByte) {
  Enable(Ier::kTransmitterEmpty);
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kTransmitterEmpty) << "enabling it with THR empty";
  // Reading IIR clears the transmitter cause once it has been reported, although THR is still
  // empty. It takes another byte sent and taken to raise it again.
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kNoInterrupt) << "reading IIR cleared it";
  uart.Write(uart::kData, 'Q');
  EXPECT_EQ(uart.Read(uart::kLsr) & (Lsr::kTransmitterEmpty | Lsr::kTransmitterIdle), 0);
  // The host's side of a send: ask TransmitPending, fetch the byte with NextTransmitByte, then
  // report it gone with TransmitTaken. Until that report LSR shows the transmitter busy.
  ASSERT_TRUE(uart.TransmitPending());
  EXPECT_EQ(uart.NextTransmitByte(), 'Q');
  uart.TransmitTaken();
  EXPECT_FALSE(uart.TransmitPending());
  EXPECT_EQ(uart.Read(uart::kLsr) & Lsr::kTransmitterEmpty, Lsr::kTransmitterEmpty);
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kTransmitterEmpty);
}

TEST_F(UartTest, ModemStatusDeltasAreClearedByReading) {
  Enable(Ier::kModemStatus);
  uart.SetModemInputs({true, true, true, true});
  EXPECT_TRUE(uart.interruptLine());
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kModemStatus);
  // All four inputs rise, but RI sets no change bit when it rises: the value is FBh, not FFh.
  EXPECT_EQ(uart.Read(uart::kMsr), 0xF0 | Msr::kDeltaCts | Msr::kDeltaDsr | Msr::kDeltaDcd);
  EXPECT_EQ(uart.Read(uart::kMsr), 0xF0);
  EXPECT_FALSE(uart.interruptLine());
  // DCD and RI, the first and last inputs, fall. RI leaves its trailing-edge bit on the way down,
  // so MSR reads 30h for CTS and DSR plus the two change bits.
  uart.SetModemInputs({false, true, true, false});
  EXPECT_EQ(uart.Read(uart::kMsr), Msr::kCts | Msr::kDsr | Msr::kDeltaDcd | Msr::kTrailingRi);
}

TEST_F(UartTest, InterruptPriority) {
  Enable(Ier::kWritable);
  uart.SetModemInputs({true, true, true, false});
  // This read also clears the transmitter cause, so it does not show up again further down when
  // the higher causes are gone.
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kTransmitterEmpty) << "THRE over modem status";
  Receive(1);
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kReceivedData) << "data over modem status";
  uart.ReceiveByte('z');
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kLineStatus);
  // Each cause is removed by its own register: LSR for the overrun, the data register for the
  // byte, MSR for the modem changes. IIR then names the next one in rank.
  uart.Read(uart::kLsr);
  uart.Read(uart::kData);
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kModemStatus);
  uart.Read(uart::kMsr);
  EXPECT_EQ(uart.Read(uart::kIir), Iir::kNoInterrupt);
}

TEST_F(UartTest, LineControlAndScratchReadBack) {
  for (const uint8_t lcr : {0x03, 0x1A, 0x0E, 0x5F}) {
    uart.Write(uart::kLcr, lcr);
    EXPECT_EQ(uart.Read(uart::kLcr), lcr);
    EXPECT_EQ(uart.lineControl(), lcr);
  }
  uart.Write(uart::kScratch, 0x5A);
  EXPECT_EQ(uart.Read(uart::kScratch), 0x5A);
  // Only the low five bits of MCR are kept, so FFh reads back as 1Fh.
  uart.Write(uart::kMcr, 0xFF);
  EXPECT_EQ(uart.Read(uart::kMcr), 0x1F);
}

}  // namespace
}  // namespace quorvane::pc
