/*
 * Runs the serial driver on a simulated PC and checks both the port accesses it makes and the
 * bytes that get through. Received bytes go from a MemoryLine into the UART, whose interrupt
 * handler stores them in a ring that ByteWaiting and ReadRemoteByte empty; SendByte takes the
 * other way, through the UART to the line's sent text. Simulated time moves only when the machine
 * runs, so tests inject, let it settle and then look. The driver touches the hardware only between
 * OpenPort and ClosePort, and most tests start their trace after the setup so that it holds just
 * the step in question.
 */
#include "serial/serial_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "halt/program_halt.h"
#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "pc/machine.h"
#include "support/pc_ports.h"

namespace quorvane {
namespace {

using pc::PortAccess;
using namespace test;  // the ports by name

constexpr int64_t kSecond = host::SimulatedHost::kSecond;

PortAccess W(uint16_t port, uint8_t value) {
  return {true, port, value};
}

std::string Hex(const std::vector<PortAccess>& accesses) {
  std::string text;
  // The longest item, a four-digit port such as "W FFFF FF; ", takes 11 characters and the
  // terminator.
  char item[24];
  for (const PortAccess& a : accesses) {
    std::snprintf(item, sizeof(item), "%s %03X %02X; ", a.write ? "W" : "R", a.port, a.value);
    text += item;
  }
  return text;
}

class SerialDriverTest : public ::testing::Test {
 protected:
  SerialDriverTest() {
    sim.host().lines[0] = &line;
    sim.host().lines[1] = &line2;
    machine = std::make_unique<pc::Machine>(sim.host());
    driver = std::make_unique<SerialDriver>(machine->pc());
  }
  pc::Pc& pc() { return machine->pc(); }
  SerialPort& port() { return driver->port(); }
  // Clears the old accesses first, so a test can call it again before each step and compare the
  // whole list.
  void StartTrace() {
    trace.clear();
    pc().bus().SetTrace(&trace);
  }
  std::vector<PortAccess> Writes() const {
    std::vector<PortAccess> writes;
    for (const PortAccess& a : trace)
      if (a.write) writes.push_back(a);
    return writes;
  }
  // Lets the machine run until the caller's bytes are all in the ring.
  void Settle() {
    // The limit of 1000 rounds keeps a test from hanging when the line is never drained. The Idle
    // after the loop lets bytes that have left the line, but may still sit in the UART, reach the
    // ring. It also runs when nothing is pending, which is how changes of carrier or CTS get
    // through.
    for (int i = 0; i < 1000 && (line.pendingInput() > 0 || line2.pendingInput() > 0); ++i)
      pc().Idle();
    pc().Idle();
  }
  std::string ReadRing() {
    std::string text;
    while (driver->ByteWaiting()) text.push_back(static_cast<char>(driver->ReadRemoteByte()));
    return text;
  }
  uint16_t Ticks() { return pc().memory().Read16(pc::bios::kDataSegment, pc::bios::kTickCount); }

  host::SimulatedHost sim;
  host::MemoryLine line;
  host::MemoryLine line2;
  // The machine works on sim's host and the driver on the machine, so this order of declaration
  // destroys the driver first and the host last.
  std::unique_ptr<pc::Machine> machine;
  std::unique_ptr<SerialDriver> driver;
  std::vector<PortAccess> trace;
};

TEST_F(SerialDriverTest, OpenPortTakesTheUartAndTheIrq) {
  const pc::FarPointer original = pc().GetVector(0x0C);
  StartTrace();
  driver->OpenPort(1, 0);
  ASSERT_GE(trace.size(), 2u);
  // The expected value is copied from the trace itself: what counts is the read, which clears a
  // stale byte or a pending interrupt, not what it returned.
  EXPECT_EQ(trace[0], (PortAccess{false, kCom1Rbr, trace[0].value})) << "RBR read once";
  EXPECT_EQ(trace[1], (PortAccess{false, kCom1Iir, trace[1].value})) << "IIR read once";
  // 0Bh raises DTR, RTS and OUT2, 01h enables the receive interrupt alone, A8h is the old mask B8h
  // with bit 4 cleared for IRQ 4, and C1h turns the FIFOs on with a trigger level of 14.
  EXPECT_EQ(Writes(), (std::vector<PortAccess>{W(kCom1Mcr, 0x0B), W(kCom1Ier, 0x01),
                                               W(kMasterPicMask, 0xA8), W(kCom1Fcr, 0xC1)}))
      << Hex(trace);
  EXPECT_TRUE(port().isOpen);
  EXPECT_EQ(port().savedVector, original);
  EXPECT_NE(pc().GetVector(0x0C), original);
  EXPECT_TRUE(pc().InterruptsEnabled());
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
}

TEST_F(SerialDriverTest, ClosePortGivesEverythingBackButDtr) {
  const pc::FarPointer original = pc().GetVector(0x0C);
  driver->OpenPort(1, 0);
  StartTrace();
  driver->ClosePort();
  // The mask gets bit 4 back, A8h to B8h. The modem lines go down one at a time, 0Bh to 03h to
  // 01h: first OUT2, then RTS. DTR stays up, since modems commonly take its fall as an order to
  // hang up.
  EXPECT_EQ(Writes(),
            (std::vector<PortAccess>{W(kCom1Fcr, 0x00), W(kMasterPicMask, 0xB8), W(kCom1Ier, 0x00),
                                     W(kCom1Mcr, 0x03), W(kCom1Mcr, 0x01)}))
      << Hex(trace);
  EXPECT_FALSE(port().isOpen);
  EXPECT_EQ(pc().GetVector(0x0C), original);
  EXPECT_EQ(machine->uart(0).modemControl(), 0x01) << "DTR up; RTS and OUT2 down";
  EXPECT_EQ(machine->pics().master().imr() & 0x10, 0x10) << "IRQ 4 masked again";
  EXPECT_TRUE(line.dtr());
  EXPECT_FALSE(line.rts());
}

TEST_F(SerialDriverTest, SecondOpenAndSecondCloseDoNothing) {
  const pc::FarPointer original = pc().GetVector(0x0B);
  driver->OpenPort(2, 0);
  StartTrace();
  driver->OpenPort(2, 0);
  // An open port refuses a further OpenPort even for another number; the driver has to be closed
  // first.
  driver->OpenPort(1, 0);
  EXPECT_TRUE(trace.empty()) << Hex(trace);
  // A second swap would save the driver's own handler as the original, and ClosePort could then no
  // longer restore the real one.
  EXPECT_EQ(port().savedVector, original) << "no second vector swap";
  driver->ClosePort();
  EXPECT_EQ(pc().GetVector(0x0B), original);
  StartTrace();
  driver->ClosePort();
  EXPECT_TRUE(trace.empty()) << Hex(trace);
  EXPECT_EQ(pc().GetVector(0x0B), original);
}

TEST_F(SerialDriverTest, PortNumbersOutsideOneToFourAreIgnored) {
  StartTrace();
  for (const int16_t number : {0, 5, -1}) driver->OpenPort(number, 0);
  // With no port open the configuration is dropped as well, so the trace stays empty.
  driver->ConfigurePort(19200, 8, 0, 1);
  EXPECT_TRUE(trace.empty()) << Hex(trace);
  EXPECT_FALSE(port().isOpen);
}

TEST_F(SerialDriverTest, PortAndIrqTables) {
  // IRQ 0 asks for the port's usual line: 4 for ports 1 and 3, 3 for ports 2 and 4. The vector is
  // 08h plus the IRQ on the master and 70h plus the IRQ less 8 on the slave, and the mask is the
  // bit for the IRQ within its controller. IRQ 10 gives vector 72h and mask 04h.
  const struct {
    int16_t port;
    int16_t irq;
    uint16_t base;
    uint8_t vector;
    uint16_t mask;
    uint16_t picPort;
  } cases[] = {
      {1, 0, kCom1, 0x0C, 0x10, kMasterPic},
      {2, 0, kCom2, 0x0B, 0x08, kMasterPic},
      {3, 0, kCom3, 0x0C, 0x10, kMasterPic},
      {4, 0, kCom4, 0x0B, 0x08, kMasterPic},
      {1, 5, kCom1, 0x0D, 0x20, kMasterPic},
      {3, 7, kCom3, 0x0F, 0x80, kMasterPic},
      {2, 10, kCom2, 0x72, 0x04, kSlavePic},
      {4, 15, kCom4, 0x77, 0x80, kSlavePic},
      {1, 8, kCom1, 0x70, 0x01, kSlavePic},
      {2, 2, kCom2, 0x71, 0x02, kSlavePic},  // IRQ 2 is IRQ 9 on an AT
  };
  for (const auto& c : cases) {
    // Each row gets a board of its own, because OpenPort changes masks and vectors that would
    // carry over into the next row.
    host::SimulatedHost host;
    pc::Machine board(host.host());
    SerialDriver d(board.pc());
    const uint8_t maskBefore = board.pc().bus().In(c.picPort + 1);
    d.OpenPort(c.port, c.irq);
    const SerialPort& p = d.port();
    const std::string name = "port " + std::to_string(c.port) + " irq " + std::to_string(c.irq);
    EXPECT_EQ(p.uartBase, c.base) << name;
    EXPECT_EQ(p.irqVector, c.vector) << name;
    EXPECT_EQ(p.irqMask, c.mask) << name;
    EXPECT_EQ(p.picPort, c.picPort) << name;
    EXPECT_EQ(p.onSlavePic, c.picPort == kSlavePic) << name;
    // Only the bit of this IRQ may change; clearing others would let in interrupts of other
    // devices.
    EXPECT_EQ(board.pc().bus().In(c.picPort + 1), maskBefore & ~c.mask) << name;
    EXPECT_EQ(board.pc().bus().In(kMasterPicMask) & 0x04, 0) << name << ": the cascade stays open";
  }
}

TEST(SerialDriverSlaveTest, SlaveIrqsHearTheCallerAndEndEachInterruptAtTheSlaveThenTheMaster) {
  // IRQ 2 names the bus line that reaches the slave's input 1; the master's
  // input 2 is the cascade and is never masked.
  const struct {
    int16_t irq;
    uint8_t slaveBit;
  } cases[] = {{10, 0x04}, {2, 0x02}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.irq);
    host::SimulatedHost sim;
    host::MemoryLine line2;
    sim.host().lines[1] = &line2;
    pc::Machine machine(sim.host());
    SerialDriver driver(machine.pc());
    const uint8_t masterMask = machine.pics().master().imr();
    // Index 1 is COM2. The simulated board has to raise the same IRQ that the driver is told to
    // use, or the handler would never be called.
    machine.SetSerialIrqOf(1, c.irq);
    driver.OpenPort(2, c.irq);
    EXPECT_EQ(machine.pics().slave().imr() & c.slaveBit, 0) << "cleared in A1h";
    EXPECT_EQ(machine.pics().master().imr(), masterMask);
    std::vector<PortAccess> trace;
    machine.pc().bus().SetTrace(&trace);
    line2.Inject("hi");
    for (int i = 0; i < 1000 && line2.pendingInput() > 0; ++i) machine.pc().Idle();
    machine.pc().Idle();
    std::string received;
    while (driver.ByteWaiting()) received.push_back(static_cast<char>(driver.ReadRemoteByte()));
    EXPECT_EQ(received, "hi");
    std::vector<PortAccess> eois;
    // Mask writes go to the odd ports 21h and A1h, so this filter keeps just the end-of-interrupt
    // commands.
    for (const PortAccess& a : trace)
      if (a.write && (a.port == kMasterPic || a.port == kSlavePic)) eois.push_back(a);
    // Both bytes are fetched in one interrupt, hence a single pair of commands. The slave's
    // request came through the master's cascade, so each controller has an in-service bit to
    // clear; one left set would block later interrupts of the same or lower priority.
    EXPECT_EQ(eois, (std::vector<PortAccess>{W(kSlavePic, 0x20), W(kMasterPic, 0x20)}))
        << Hex(trace);
    EXPECT_EQ(machine.pics().master().isr(), 0);
    EXPECT_EQ(machine.pics().slave().isr(), 0);
    driver.ClosePort();
    EXPECT_EQ(machine.pics().slave().imr() & c.slaveBit, c.slaveBit) << "masked again";
    EXPECT_EQ(machine.pics().master().imr(), masterMask);
    // The trace is declared after the machine and destroyed before it, so the bus must let go of
    // it here.
    machine.pc().bus().SetTrace(nullptr);
  }
}

TEST_F(SerialDriverTest, ConfigurePortDivisors) {
  // The divisor is 115200 over the speed: 300 gives 384, which is 180h, so 80h goes into the low
  // latch and 01h into the high one.
  const struct {
    int32_t speed;
    uint8_t dll;
    uint8_t dlm;
  } cases[] = {{300, 0x80, 0x01}, {2400, 48, 0}, {19200, 6, 0}, {38400, 3, 0}, {115200, 1, 0}};
  driver->OpenPort(1, 0);
  for (const auto& c : cases) {
    StartTrace();
    driver->ConfigurePort(c.speed, 8, 0, 1);
    // Bit 7 in 83h switches the first two registers to the divisor latches, and the first 03h
    // switches them back. The second 03h comes from setting the line format, which follows the
    // speed.
    EXPECT_EQ(Writes(),
              (std::vector<PortAccess>{W(kCom1Lcr, 0x83), W(kCom1Dll, c.dll), W(kCom1Dlm, c.dlm),
                                       W(kCom1Lcr, 0x03), W(kCom1Lcr, 0x03)}))
        << c.speed << ": " << Hex(trace);
    EXPECT_EQ(machine->uart(0).divisor(), c.dlm << 8 | c.dll);
    EXPECT_EQ(line.settingsHistory().back().divisor, c.dlm << 8 | c.dll) << c.speed;
  }
  StartTrace();
  driver->ConfigurePort(0, 8, 0, 1);
  EXPECT_EQ(Writes(), (std::vector<PortAccess>{W(kCom1Lcr, 0x03)})) << "speed 0 keeps the divisor";
  // The divisor is still 1 from 115200, the last speed in the table.
  EXPECT_EQ(machine->uart(0).divisor(), 1);
}

TEST_F(SerialDriverTest, LineFormats) {
  // Bits 0 and 1 hold the data bits less 5, bit 2 a second stop bit, and bits 3 and 4 the parity,
  // where 1 means even and 2 odd. So 7,1,1 becomes 1Ah and 7,2,2 becomes 0Eh. One argument out of
  // range discards the whole call and leaves the register as it was.
  const struct {
    int16_t dataBits, parity, stopBits;
    int lcr;  // -1: nothing written
  } cases[] = {{8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {7, 2, 2, 0x0E}, {5, 0, 1, 0x00}, {8, 3, 1, -1},
               {4, 0, 1, -1},   {9, 0, 1, -1},   {8, 0, 0, -1},   {8, 0, 3, -1},   {8, -1, 1, -1}};
  driver->OpenPort(1, 0);
  for (const auto& c : cases) {
    StartTrace();
    driver->SetLineFormat(c.dataBits, c.parity, c.stopBits);
    const std::vector<PortAccess> expected =
        c.lcr < 0 ? std::vector<PortAccess>{}
                  : std::vector<PortAccess>{W(kCom1Lcr, static_cast<uint8_t>(c.lcr))};
    EXPECT_EQ(Writes(), expected) << c.dataBits << "," << c.parity << "," << c.stopBits;
  }
  driver->SetLineFormat(7, 2, 2);
  EXPECT_EQ(line.settingsHistory().back().lineControl, 0x0E) << "the line gets 7O2";
}

TEST_F(SerialDriverTest, FifoTriggerValues) {
  // Only 1, 4, 8 and 14 are trigger levels of the chip. Any other level in the table is not
  // ignored but writes 0, which turns the FIFOs off.
  const struct {
    int16_t level;
    uint8_t fcr;
  } cases[] = {{1, 0x01}, {4, 0x41}, {8, 0x81}, {14, 0xC1}, {2, 0x00}, {0, 0x00}, {16, 0x00}};
  driver->OpenPort(1, 0);
  for (const auto& c : cases) {
    StartTrace();
    driver->SetFifoTrigger(c.level);
    EXPECT_EQ(Writes(), (std::vector<PortAccess>{W(kCom1Fcr, c.fcr)})) << c.level;
  }
}

TEST_F(SerialDriverTest, EmptyRingReadsFFFF) {
  driver->OpenPort(1, 0);
  EXPECT_FALSE(driver->ByteWaiting());
  // FFFFh lies outside the range of a byte, so a caller can tell it from received data, FFh
  // included. The head stays put, or the ring would seem to hold bytes.
  EXPECT_EQ(driver->ReadRemoteByte(), 0xFFFF);
  EXPECT_EQ(port().rxHead, 0);
}

TEST_F(SerialDriverTest, OneInterruptDrainsTheWholeFifo) {
  driver->OpenPort(1, 0);
  StartTrace();
  line.Inject("0123456789ABCDEFGHIJ");
  pc().Idle();
  int rbrReads = 0, eois = 0;
  for (const PortAccess& a : trace) {
    rbrReads += !a.write && a.port == kCom1Rbr;
    eois += a.write && a.port == kMasterPic;
  }
  // The FIFO holds 16 of the 20 bytes. The handler reads until it is empty and then ends the
  // interrupt once; the other four arrive during Settle.
  EXPECT_EQ(rbrReads, 16);
  EXPECT_EQ(eois, 1);
  Settle();
  EXPECT_EQ(ReadRing(), "0123456789ABCDEFGHIJ");
}

TEST_F(SerialDriverTest, XonXoffAreTakenOutAndObeyed) {
  driver->OpenPort(1, 0);
  line.Inject("\x41\x13");
  Settle();
  EXPECT_TRUE(port().xoffHeld);
  line.Inject("\x42");
  Settle();
  EXPECT_FALSE(port().xoffHeld) << "any stored byte releases the hold";
  line.Inject("\x13\x11\x11x");
  Settle();
  EXPECT_FALSE(port().xoffHeld);
  // Neither 13h nor 11h reaches the ring; they act on the hold and are consumed.
  EXPECT_EQ(ReadRing(), "\x41\x42x");
}

TEST_F(SerialDriverTest, XoffHoldsSendByteUntilAByteArrives) {
  driver->OpenPort(1, 0);
  line.Inject("\x13");
  Settle();
  ASSERT_TRUE(port().xoffHeld);
  const int64_t start = sim.now();
  // Sixty seconds lie within the send budget of 2160 ticks, about 119 seconds at 18.2 ticks a
  // second, so it is the arriving byte that ends the wait.
  sim.At(start + 60 * kSecond, [this] { line.Inject("k"); });
  driver->SendByte('A');
  EXPECT_EQ(line.sent(), "A");
  EXPECT_GE(sim.now() - start, 60 * kSecond);
  EXPECT_EQ(ReadRing(), "k");
}

TEST_F(SerialDriverTest, XoffHoldDrawsOnTheSendBudgetThenTheByteGoes) {
  driver->OpenPort(1, 0);
  line.SetClearToSend(false);
  line.Inject("\x13");
  Settle();
  ASSERT_TRUE(port().xoffHeld);
  // A thousand ticks of the budget go to the CTS wait, the rest to the hold.
  sim.After(1000 * kSecond / 18, [this] { line.SetClearToSend(true); });
  const uint32_t ticksBefore = pc().memory().Read32(pc::bios::kDataSegment, pc::bios::kTickCount);
  driver->SendByte('A');
  const uint32_t ticks =
      pc().memory().Read32(pc::bios::kDataSegment, pc::bios::kTickCount) - ticksBefore;
  EXPECT_EQ(line.sent(), "A") << "a spent budget sends the byte, as a lost carrier does";
  // One budget covers both waits. With a budget for each, the total would come to more than 3000
  // ticks.
  EXPECT_GE(ticks, 2160u);
  EXPECT_LE(ticks, 2161u);
  EXPECT_TRUE(port().xoffHeld) << "the hold stays for the next byte";
}

TEST_F(SerialDriverTest, XoffHoldEndsWhenTheCarrierDrops) {
  driver->OpenPort(1, 0);
  line.Inject("\x13");
  Settle();
  const int64_t start = sim.now();
  sim.At(start + 30 * kSecond, [this] { line.SetCarrier(false); });
  driver->SendByte('A');
  // A hold would never be lifted by a caller who has gone, so the driver stops waiting and writes
  // the byte. The hold flag itself is not cleared.
  EXPECT_EQ(line.sent(), "A") << "sent all the same";
  EXPECT_TRUE(port().xoffHeld);
}

TEST_F(SerialDriverTest, CtsHeldOffDropsTheByteAfter2160Ticks) {
  driver->OpenPort(1, 0);
  line.SetClearToSend(false);
  // Lets the changed CTS state reach the UART before the driver looks at it.
  Settle();
  const uint32_t ticksBefore = pc().memory().Read32(pc::bios::kDataSegment, pc::bios::kTickCount);
  StartTrace();
  driver->SendByte('A');
  const uint32_t ticks =
      pc().memory().Read32(pc::bios::kDataSegment, pc::bios::kTickCount) - ticksBefore;
  EXPECT_EQ(line.sent(), "");
  for (const PortAccess& a : Writes()) EXPECT_NE(a.port, kCom1Thr) << "THR never written";
  // The bounds allow one tick more because the wait may begin partway through a tick.
  EXPECT_GE(ticks, 2160u);
  EXPECT_LE(ticks, 2161u);
  // The next byte starts with a fresh budget.
  sim.After(10 * kSecond, [this] { line.SetClearToSend(true); });
  driver->SendByte('B');
  EXPECT_EQ(line.sent(), "B");
}

TEST_F(SerialDriverTest, StalledTransmitterSharesTheSameBudget) {
  driver->OpenPort(1, 0);
  line.SetAccepting(false);
  driver->SendByte('A');  // sits in THR, refused by the host
  const uint32_t ticksBefore = pc().memory().Read32(pc::bios::kDataSegment, pc::bios::kTickCount);
  // B waits for the transmitter to become empty, which A prevents, and is given up after the same
  // 2160 ticks as with CTS held off.
  driver->SendByte('B');
  const uint32_t ticks =
      pc().memory().Read32(pc::bios::kDataSegment, pc::bios::kTickCount) - ticksBefore;
  EXPECT_GE(ticks, 2160u);
  EXPECT_LE(ticks, 2161u);
  line.SetAccepting(true);
  driver->SendByte('C');
  EXPECT_EQ(line.sent(), "AC") << "B was dropped; A went once the caller read again";
}

TEST_F(SerialDriverTest, ClosePortLetsTheHeldByteGoOutFirst) {
  driver->OpenPort(1, 0);
  line.SetAccepting(false);
  driver->SendByte('m');  // the last byte of a colour sequence, refused for now
  sim.After(5 * kSecond, [this] { line.SetAccepting(true); });
  // Turning the FIFOs off clears them on a 16550, so ClosePort has to wait for the transmitter
  // before it writes 0 to FCR.
  driver->ClosePort();
  EXPECT_EQ(line.sent(), "m");
  EXPECT_FALSE(machine->uart(0).fifoEnabled());
}

TEST_F(SerialDriverTest, SendByteRaisesTheModemControlLines) {
  driver->OpenPort(1, 0);
  // Clears the register behind the driver's back. SendByte has to bring back OUT2 as well as DTR
  // and RTS, since on a PC the UART's interrupt passes through OUT2.
  machine->uart(0).Write(pc::uart::kMcr, 0);
  driver->SendByte('x');
  EXPECT_EQ(machine->uart(0).modemControl(), 0x0B);
}

TEST_F(SerialDriverTest, RingWrapsFrom1023ToZero) {
  driver->OpenPort(1, 0);
  std::string first;
  for (int i = 0; i < 1000; ++i) first.push_back(static_cast<char>('a' + i % 26));
  line.Inject(first);
  Settle();
  EXPECT_EQ(ReadRing(), first);
  std::string second;
  for (int i = 0; i < 100; ++i) second.push_back(static_cast<char>('A' + i % 26));
  line.Inject(second);
  Settle();
  // The tail is where the next byte is stored: 1000 and 100 bytes make 1100, which wraps to 76.
  EXPECT_EQ(port().rxTail, 1100 - 1024);
  EXPECT_EQ(ReadRing(), second);
}

TEST_F(SerialDriverTest, AFullRingKeepsItsBytesAndDropsTheNewOnes) {
  driver->OpenPort(1, 0);
  line.Inject(std::string(1000, 'q'));
  Settle();
  EXPECT_EQ(ReadRing().size(), 1000u);  // the ring's indexes now wrap
  // Head equal to tail means empty, so one of the 1024 slots stays free and 1023 bytes fill the
  // ring. The tail ends at 2023 modulo 1024, which is 999, just behind the head at 1000.
  line.Inject(std::string(1022, 'p') + "z");
  Settle();
  EXPECT_EQ(port().rxTail, (1000 + 1023) % 1024);
  // Storing even one more byte would bring the tail onto the head and make the full ring look
  // empty.
  line.Inject("rs");
  Settle();
  EXPECT_EQ(ReadRing(), std::string(1022, 'p') + "z") << "1023 kept, the two after them lost";
  line.Inject("t");
  Settle();
  EXPECT_EQ(ReadRing(), "t") << "reception goes on once there is room";
}

TEST_F(SerialDriverTest, ClosedPortTouchesNoPort) {
  StartTrace();
  // A closed port reports a carrier without reading the modem status, and SendByte discards its
  // byte. Both are checked before the first open and again after a close.
  EXPECT_TRUE(driver->CarrierDetected());
  driver->SendByte('x');
  EXPECT_TRUE(trace.empty()) << Hex(trace);
  driver->OpenPort(1, 0);
  driver->ClosePort();
  StartTrace();
  EXPECT_TRUE(driver->CarrierDetected());
  driver->SendByte('x');
  EXPECT_TRUE(trace.empty()) << Hex(trace);
  EXPECT_EQ(line.sent(), "");
}

TEST_F(SerialDriverTest, CarrierIsMsrBit7) {
  driver->OpenPort(1, 0);
  line.SetCarrier(true);
  // The new carrier state has to travel from the line into the modem status register before the
  // driver can read it.
  Settle();
  EXPECT_TRUE(driver->CarrierDetected());
  line.SetCarrier(false);
  Settle();
  EXPECT_FALSE(driver->CarrierDetected());
}

TEST_F(SerialDriverTest, LineFaultIsAskedForTheOpenPort) {
  EXPECT_EQ(driver->LineFault(), nullptr);
  // The fault is filed under the base address of COM2, so a driver that has COM1 open must not
  // report it.
  pc().SetLineFault(kCom2, "COM2: broken");
  driver->OpenPort(1, 0);
  EXPECT_EQ(driver->LineFault(), nullptr);
  driver->ClosePort();
  SerialDriver other(pc());
  // A second driver on the same machine, opened only after the first has given its port back.
  other.OpenPort(2, 0);
  EXPECT_STREQ(other.LineFault(), "COM2: broken");
}

}  // namespace
}  // namespace quorvane
