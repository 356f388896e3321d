// The UARTs on the board: their bus ports, their IRQ lines at the PICs and
// the bridge to each host line.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "pc/machine.h"
#include "support/pc_ports.h"

namespace quorvane::pc {
namespace {

using namespace test;  // the ports by name

class FailingLine : public host::MemoryLine {
 public:
  bool Open() override {
    ++opens;
    return false;
  }
  const char* Failure() const override { return "COM1: cannot open /dev/ttyS0: No such device"; }
  int opens = 0;
};

class SerialCardTest : public ::testing::Test {
 protected:
  SerialCardTest() {
    sim.host().lines[0] = &line;
    sim.host().lines[1] = &second;
    board = std::make_unique<Machine>(sim.host());
  }
  Pc& pc() { return board->pc(); }
  // DTR, RTS and OUT2 up, received-data interrupts on, FIFO at 14.
  void OpenCom1() {
    pc().Out(kCom1Mcr, 0x0B);
    pc().Out(kCom1Ier, 0x01);
    pc().Out(kCom1Fcr, 0xC1);
  }

  host::SimulatedHost sim;
  host::MemoryLine line;
  host::MemoryLine second;
  std::unique_ptr<Machine> board;
};

TEST_F(SerialCardTest, PortsAndIrqsOfTheFourCards) {
  const struct {
    int index;
    uint16_t base;
    int irq;
  } cards[] = {{0, kCom1, 4}, {1, kCom2, 3}, {2, kCom3, 4}, {3, kCom4, 3}};
  for (const auto& card : cards) {
    pc().Out(card.base + 7, static_cast<uint8_t>(0x40 + card.index));
    EXPECT_EQ(board->uart(card.index).Read(7), 0x40 + card.index) << std::hex << card.base;
    pc().Out(kMasterPicMask, 0x00);
    board->uart(card.index).Write(uart::kMcr, Mcr::kOut2);
    board->uart(card.index).Write(uart::kIer, Ier::kTransmitterEmpty);
    EXPECT_EQ(board->pics().master().irr(), 1 << card.irq) << std::hex << card.base;
    board->uart(card.index).Write(uart::kIer, 0);
    board->uart(card.index).Write(uart::kMcr, 0);
    EXPECT_EQ(board->pics().master().irr(), 0);
  }
}

TEST_F(SerialCardTest, CardsSharingAnIrqHoldItUpTogether) {
  for (const int index : {0, 2}) {
    board->uart(index).Write(uart::kMcr, Mcr::kOut2);
    board->uart(index).Write(uart::kIer, Ier::kTransmitterEmpty);
  }
  board->uart(0).Write(uart::kMcr, 0);
  EXPECT_EQ(board->pics().master().irr() & 0x10, 0x10) << "COM3 still drives IRQ 4";
  board->uart(2).Write(uart::kMcr, 0);
  EXPECT_EQ(board->pics().master().irr() & 0x10, 0x00);
}

TEST_F(SerialCardTest, RejumperedCardDrivesTheSlave) {
  board->SetSerialIrqOf(1, 10);
  board->uart(1).Write(uart::kMcr, Mcr::kOut2);
  board->uart(1).Write(uart::kIer, Ier::kTransmitterEmpty);
  EXPECT_EQ(board->pics().slave().irr(), 0x04);
  EXPECT_EQ(board->pics().master().irr() & 0x08, 0x00);
  // The bus's IRQ 2 line is the slave's input 1, as on every AT.
  board->SetSerialIrqOf(1, 2);
  EXPECT_EQ(board->pics().slave().irr(), 0x02);
  board->uart(1).Write(uart::kMcr, 0);
  EXPECT_EQ(board->pics().slave().irr(), 0x00);
  EXPECT_EQ(board->pics().master().irr() & 0x04, 0x00) << "nothing but the cascade drives input 2";
}

TEST_F(SerialCardTest, LineOpensWhenDtrRisesAndFollowsMcr) {
  pc().Out(kCom1Mcr, 0x02);
  EXPECT_FALSE(board->bridge(0).lineOpen()) << "RTS alone does not bring the line up";
  pc().Out(kCom1Mcr, 0x03);
  EXPECT_TRUE(board->bridge(0).lineOpen());
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  pc().Out(kCom1Mcr, 0x01);
  EXPECT_FALSE(line.rts());
  EXPECT_FALSE(board->bridge(1).lineOpen()) << "COM2 untouched";
}

TEST_F(SerialCardTest, LineSettingsPassOnceTheLatchCloses) {
  OpenCom1();
  const std::size_t before = line.settingsHistory().size();
  pc().Out(kCom1Lcr, 0x83);
  pc().Out(kCom1Dll, 0x30);
  pc().Out(kCom1Dlm, 0x00);
  EXPECT_EQ(line.settingsHistory().size(), before) << "nothing while DLAB is set";
  pc().Out(kCom1Lcr, 0x03);
  ASSERT_EQ(line.settingsHistory().size(), before + 1);
  EXPECT_EQ(line.settingsHistory().back().divisor, 48);
  EXPECT_EQ(line.settingsHistory().back().lineControl, 0x03);
  pc().Out(kCom1Lcr, 0x03);
  EXPECT_EQ(line.settingsHistory().size(), before + 1) << "an unchanged format is not passed again";
  pc().Out(kCom1Lcr, 0x1A);
  EXPECT_EQ(line.settingsHistory().back().lineControl, 0x1A);
}

TEST_F(SerialCardTest, ReceivesNoMoreThanTheFifoHasRoomFor) {
  OpenCom1();
  pc().Out(kCom1Ier, 0x00);  // no interrupts: the bytes stay in the FIFO
  line.Inject(std::string(40, 'x'));
  pc().Idle();
  EXPECT_EQ(board->uart(0).ReceiveRoom(), 0);
  EXPECT_EQ(line.pendingInput(), 24u) << "the host keeps what does not fit";
  pc().Out(kCom1Fcr, 0x00);  // FIFO off: one byte at a time
  pc().Idle();
  EXPECT_EQ(board->uart(0).ReceiveRoom(), 0);
  EXPECT_EQ(line.pendingInput(), 23u);
  EXPECT_EQ(pc().In(kCom1Lsr) & Lsr::kOverrun, 0);
}

TEST_F(SerialCardTest, ModemInputsComeFromTheLine) {
  OpenCom1();
  line.SetStatus({true, true, true, false});
  pc().Idle();
  EXPECT_EQ(pc().In(kCom1Msr) & 0xF0, Msr::kDcd | Msr::kCts | Msr::kDsr);
  line.SetCarrier(false);
  line.SetClearToSend(false);
  pc().Idle();
  EXPECT_EQ(pc().In(kCom1Msr), Msr::kDsr | Msr::kDeltaDcd | Msr::kDeltaCts);
}

TEST_F(SerialCardTest, ByteWrittenToThrReachesTheLineAtOnce) {
  OpenCom1();
  pc().Out(kCom1Thr, 'H');
  EXPECT_EQ(line.sent(), "H");
  EXPECT_EQ(pc().In(kCom1Lsr) & Lsr::kTransmitterEmpty, Lsr::kTransmitterEmpty);
}

TEST_F(SerialCardTest, RefusedByteKeepsTheTransmitterBusyUntilTaken) {
  OpenCom1();
  line.SetAccepting(false);
  pc().Out(kCom1Thr, 'H');
  EXPECT_EQ(pc().In(kCom1Lsr) & Lsr::kTransmitterEmpty, 0);
  line.SetAccepting(true);
  EXPECT_EQ(pc().In(kCom1Lsr) & Lsr::kTransmitterEmpty, Lsr::kTransmitterEmpty)
      << "the THRE poll retried the byte";
  EXPECT_EQ(line.sent(), "H");
}

TEST_F(SerialCardTest, OutputIsFlushedBeforeThePcSleeps) {
  OpenCom1();
  const int before = line.flushes();
  pc().Idle();
  EXPECT_GT(line.flushes(), before);
}

// What the CPU sees of a UART and what reaches the caller are the same
// whether the bridge hands the line one byte at a time or in blocks, and
// whether the accesses take the PC's own way (also traced) or go through the
// UART held by a sender, with its short way.
TEST(SerialCardBlockTest, BlocksAndSingleBytesLookTheSame) {
  struct Step {
    enum Kind { kIn, kOut, kRefuse, kAccept, kIdle, kArrive } kind;
    uint16_t port = 0;
    uint8_t value = 0;
  };
  std::vector<Step> script = {
      {Step::kOut, kCom1Mcr, 0x0B}, {Step::kOut, kCom1Ier, 0x01}, {Step::kOut, kCom1Fcr, 0xC1}};
  const auto sendLikeTheDriver = [&script](char c) {
    script.push_back({Step::kIn, kCom1Mcr});
    script.push_back({Step::kOut, kCom1Mcr, 0x0B});
    script.push_back({Step::kIn, kCom1Msr});
    script.push_back({Step::kIn, kCom1Lsr});
    script.push_back({Step::kOut, kCom1Thr, static_cast<uint8_t>(c)});
  };
  for (const char c : std::string("more bytes than one block holds")) sendLikeTheDriver(c);
  const std::vector<Step> edges = {
      // THRE interrupt on: every byte raises it again
      {Step::kOut, kCom1Ier, 0x03},
      {Step::kIn, kCom1Iir},
      {Step::kOut, kCom1Thr, '1'},
      {Step::kOut, kCom1Thr, '2'},
      {Step::kIn, kCom1Iir},
      {Step::kOut, kCom1Ier, 0x01},
      // a caller who does not read: the byte waits in the FIFO, then goes
      {Step::kRefuse},
      {Step::kOut, kCom1Thr, 'x'},
      {Step::kIn, kCom1Lsr},
      {Step::kOut, kCom1Thr, 'y'},
      {Step::kIn, kCom1Lsr},
      {Step::kAccept},
      {Step::kIn, kCom1Lsr},
      {Step::kOut, kCom1Thr, 'z'},
      // the divisor latch at offset 0
      {Step::kOut, kCom1Lcr, 0x83},
      {Step::kOut, kCom1Dll, 0x30},
      {Step::kIn, kCom1Dll},
      {Step::kOut, kCom1Lcr, 0x03},
      {Step::kOut, kCom1Thr, 'q'},
      // FIFO off and on, transmit cleared
      {Step::kOut, kCom1Fcr, 0x00},
      {Step::kOut, kCom1Thr, 'f'},
      {Step::kIn, kCom1Lsr},
      {Step::kOut, kCom1Fcr, 0xC7},
      {Step::kIn, kCom1Iir},
      // DTR down and up between bytes
      {Step::kOut, kCom1Mcr, 0x0A},
      {Step::kOut, kCom1Thr, 'd'},
      {Step::kOut, kCom1Mcr, 0x0B},
      {Step::kIdle}};
  script.insert(script.end(), edges.begin(), edges.end());
  // a sender polling THRE with nothing to do: the PC goes to sleep in the
  // run, and the byte that came meanwhile shows from the read after the sleep
  script.push_back({Step::kArrive});
  for (int i = 0; i < 2 * Pc::kIdlePollsBeforeSleep; ++i) script.push_back({Step::kIn, kCom1Lsr});
  for (const char c : std::string("and after the wait")) sendLikeTheDriver(c);

  struct Run {
    std::vector<int> seen;  // every value read, and the IRQ line after every step
    std::string sent;
    int blocks = 0;
  };
  enum class Way { kPc, kTraced, kHeld };
  // `lead` scratch reads first move the PC's every-so-many-accesses service
  // onto another access of the script.
  const auto run = [&script](std::size_t blockRoom, Way way = Way::kPc, int lead = 0) {
    host::SimulatedHost sim;
    host::MemoryLine line;
    line.SetBlockRoom(blockRoom);
    sim.host().lines[0] = &line;
    Machine board(sim.host());
    std::vector<PortAccess> trace;
    if (way == Way::kTraced) board.pc().bus().SetTrace(&trace);
    for (int i = 0; i < lead; ++i) board.pc().In(kCom1Scratch);
    // COM1's ports held across the accesses in a row, let go for the rest.
    std::optional<Pc::HeldUart> com1;
    const auto release = [&com1] {
      if (com1) com1->Release();
      com1.reset();
    };
    const auto ports = [&](uint16_t port) -> Pc::HeldUart* {
      if (way != Way::kHeld || port < kCom1 || port > kCom1Scratch) {
        release();
        return nullptr;
      }
      if (!com1) com1.emplace(board.pc(), kCom1);
      return &*com1;
    };
    Run result;
    for (const Step& step : script) {
      switch (step.kind) {
        case Step::kIn:
          if (Pc::HeldUart* held = ports(step.port))
            result.seen.push_back(held->In(step.port));
          else
            result.seen.push_back(board.pc().In(step.port));
          break;
        case Step::kOut:
          if (Pc::HeldUart* held = ports(step.port))
            held->Out(step.port, step.value);
          else
            board.pc().Out(step.port, step.value);
          break;
        case Step::kRefuse:
          line.SetAccepting(false);
          break;
        case Step::kAccept:
          line.SetAccepting(true);
          break;
        case Step::kArrive:
          line.Inject("k");
          break;
        case Step::kIdle:
          release();
          board.pc().Idle();
          break;
      }
      result.seen.push_back(board.uart(0).interruptLine() << 8 | board.pics().master().irr());
    }
    release();
    board.pc().FlushLines();
    result.sent = line.sent();
    result.blocks = line.blocks();
    return result;
  };
  const Run single = run(0);
  for (const std::size_t room : {1u, 5u, 4096u}) {
    const Run blocks = run(room);
    EXPECT_EQ(blocks.seen, single.seen) << room;
    EXPECT_EQ(blocks.sent, single.sent) << room;
    EXPECT_GT(blocks.blocks, 1) << room;
  }
  EXPECT_EQ(single.blocks, 0);
  for (int lead = 0; lead < 5; ++lead) {
    const Run reference = run(0, Way::kPc, lead);
    for (const std::size_t room : {0u, 4096u}) {
      for (const Way way : {Way::kTraced, Way::kHeld}) {
        const Run other = run(room, way, lead);
        EXPECT_EQ(other.seen, reference.seen)
            << room << " way " << static_cast<int>(way) << " lead " << lead;
        EXPECT_EQ(other.sent, reference.sent)
            << room << " way " << static_cast<int>(way) << " lead " << lead;
      }
    }
  }
}

TEST(SerialCardFaultTest, LineThatCannotOpenIsRecordedAndActsAsAModemWithoutCarrier) {
  host::SimulatedHost sim;
  FailingLine failing;
  sim.host().lines[0] = &failing;
  Machine machine(sim.host());
  Pc& pc = machine.pc();
  EXPECT_EQ(pc.LineFault(kCom1), nullptr);
  pc.Out(kCom1Mcr, 0x0B);
  pc.Out(kCom1Mcr, 0x00);
  pc.Out(kCom1Mcr, 0x0B);
  EXPECT_EQ(failing.opens, 1) << "one try only";
  ASSERT_NE(pc.LineFault(kCom1), nullptr);
  EXPECT_STREQ(pc.LineFault(kCom1), "COM1: cannot open /dev/ttyS0: No such device");
  EXPECT_EQ(pc.LineFault(kCom2), nullptr);
  EXPECT_EQ(pc.In(kCom1Msr) & (Msr::kDcd | Msr::kCts), Msr::kCts);
  pc.Out(kCom1Thr, 'x');
  EXPECT_EQ(pc.In(kCom1Lsr) & Lsr::kTransmitterEmpty, Lsr::kTransmitterEmpty);
  EXPECT_EQ(failing.sent(), "");
}

}  // namespace
}  // namespace quorvane::pc
