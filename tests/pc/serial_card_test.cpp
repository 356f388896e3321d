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

namespace quorvane::pc {
namespace {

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
    pc().Out(0x3FC, 0x0B);
    pc().Out(0x3F9, 0x01);
    pc().Out(0x3FA, 0xC1);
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
  } cards[] = {{0, 0x3F8, 4}, {1, 0x2F8, 3}, {2, 0x3E8, 4}, {3, 0x2E8, 3}};
  for (const auto& card : cards) {
    pc().Out(card.base + 7, static_cast<uint8_t>(0x40 + card.index));
    EXPECT_EQ(board->uart(card.index).Read(7), 0x40 + card.index) << std::hex << card.base;
    pc().Out(0x21, 0x00);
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
  pc().Out(0x3FC, 0x02);
  EXPECT_FALSE(board->bridge(0).lineOpen()) << "RTS alone does not bring the line up";
  pc().Out(0x3FC, 0x03);
  EXPECT_TRUE(board->bridge(0).lineOpen());
  EXPECT_TRUE(line.dtr());
  EXPECT_TRUE(line.rts());
  pc().Out(0x3FC, 0x01);
  EXPECT_FALSE(line.rts());
  EXPECT_FALSE(board->bridge(1).lineOpen()) << "COM2 untouched";
}

TEST_F(SerialCardTest, LineSettingsPassOnceTheLatchCloses) {
  OpenCom1();
  const std::size_t before = line.settingsHistory().size();
  pc().Out(0x3FB, 0x83);
  pc().Out(0x3F8, 0x30);
  pc().Out(0x3F9, 0x00);
  EXPECT_EQ(line.settingsHistory().size(), before) << "nothing while DLAB is set";
  pc().Out(0x3FB, 0x03);
  ASSERT_EQ(line.settingsHistory().size(), before + 1);
  EXPECT_EQ(line.settingsHistory().back().divisor, 48);
  EXPECT_EQ(line.settingsHistory().back().lineControl, 0x03);
  pc().Out(0x3FB, 0x03);
  EXPECT_EQ(line.settingsHistory().size(), before + 1) << "an unchanged format is not passed again";
  pc().Out(0x3FB, 0x1A);
  EXPECT_EQ(line.settingsHistory().back().lineControl, 0x1A);
}

TEST_F(SerialCardTest, ReceivesNoMoreThanTheFifoHasRoomFor) {
  OpenCom1();
  pc().Out(0x3F9, 0x00);  // no interrupts: the bytes stay in the FIFO
  line.Inject(std::string(40, 'x'));
  pc().Idle();
  EXPECT_EQ(board->uart(0).ReceiveRoom(), 0);
  EXPECT_EQ(line.pendingInput(), 24u) << "the host keeps what does not fit";
  pc().Out(0x3FA, 0x00);  // FIFO off: one byte at a time
  pc().Idle();
  EXPECT_EQ(board->uart(0).ReceiveRoom(), 0);
  EXPECT_EQ(line.pendingInput(), 23u);
  EXPECT_EQ(pc().In(0x3FD) & Lsr::kOverrun, 0);
}

TEST_F(SerialCardTest, ModemInputsComeFromTheLine) {
  OpenCom1();
  line.SetStatus({true, true, true, false});
  pc().Idle();
  EXPECT_EQ(pc().In(0x3FE) & 0xF0, Msr::kDcd | Msr::kCts | Msr::kDsr);
  line.SetCarrier(false);
  line.SetClearToSend(false);
  pc().Idle();
  EXPECT_EQ(pc().In(0x3FE), Msr::kDsr | Msr::kDeltaDcd | Msr::kDeltaCts);
}

TEST_F(SerialCardTest, ByteWrittenToThrReachesTheLineAtOnce) {
  OpenCom1();
  pc().Out(0x3F8, 'H');
  EXPECT_EQ(line.sent(), "H");
  EXPECT_EQ(pc().In(0x3FD) & Lsr::kTransmitterEmpty, Lsr::kTransmitterEmpty);
}

TEST_F(SerialCardTest, RefusedByteKeepsTheTransmitterBusyUntilTaken) {
  OpenCom1();
  line.SetAccepting(false);
  pc().Out(0x3F8, 'H');
  EXPECT_EQ(pc().In(0x3FD) & Lsr::kTransmitterEmpty, 0);
  line.SetAccepting(true);
  EXPECT_EQ(pc().In(0x3FD) & Lsr::kTransmitterEmpty, Lsr::kTransmitterEmpty)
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
      {Step::kOut, 0x3FC, 0x0B}, {Step::kOut, 0x3F9, 0x01}, {Step::kOut, 0x3FA, 0xC1}};
  const auto sendLikeTheDriver = [&script](char c) {
    script.push_back({Step::kIn, 0x3FC});
    script.push_back({Step::kOut, 0x3FC, 0x0B});
    script.push_back({Step::kIn, 0x3FE});
    script.push_back({Step::kIn, 0x3FD});
    script.push_back({Step::kOut, 0x3F8, static_cast<uint8_t>(c)});
  };
  for (const char c : std::string("more bytes than one block holds")) sendLikeTheDriver(c);
  const std::vector<Step> edges = {
      // THRE interrupt on: every byte raises it again
      {Step::kOut, 0x3F9, 0x03},
      {Step::kIn, 0x3FA},
      {Step::kOut, 0x3F8, '1'},
      {Step::kOut, 0x3F8, '2'},
      {Step::kIn, 0x3FA},
      {Step::kOut, 0x3F9, 0x01},
      // a caller who does not read: the byte waits in the FIFO, then goes
      {Step::kRefuse},
      {Step::kOut, 0x3F8, 'x'},
      {Step::kIn, 0x3FD},
      {Step::kOut, 0x3F8, 'y'},
      {Step::kIn, 0x3FD},
      {Step::kAccept},
      {Step::kIn, 0x3FD},
      {Step::kOut, 0x3F8, 'z'},
      // the divisor latch at offset 0
      {Step::kOut, 0x3FB, 0x83},
      {Step::kOut, 0x3F8, 0x30},
      {Step::kIn, 0x3F8},
      {Step::kOut, 0x3FB, 0x03},
      {Step::kOut, 0x3F8, 'q'},
      // FIFO off and on, transmit cleared
      {Step::kOut, 0x3FA, 0x00},
      {Step::kOut, 0x3F8, 'f'},
      {Step::kIn, 0x3FD},
      {Step::kOut, 0x3FA, 0xC7},
      {Step::kIn, 0x3FA},
      // DTR down and up between bytes
      {Step::kOut, 0x3FC, 0x0A},
      {Step::kOut, 0x3F8, 'd'},
      {Step::kOut, 0x3FC, 0x0B},
      {Step::kIdle}};
  script.insert(script.end(), edges.begin(), edges.end());
  // a sender polling THRE with nothing to do: the PC goes to sleep in the
  // run, and the byte that came meanwhile shows from the read after the sleep
  script.push_back({Step::kArrive});
  for (int i = 0; i < 2 * Pc::kIdlePollsBeforeSleep; ++i) script.push_back({Step::kIn, 0x3FD});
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
    for (int i = 0; i < lead; ++i) board.pc().In(0x3FF);
    // COM1's ports held across the accesses in a row, let go for the rest.
    std::optional<Pc::HeldUart> com1;
    const auto release = [&com1] {
      if (com1) com1->Release();
      com1.reset();
    };
    const auto ports = [&](uint16_t port) -> Pc::HeldUart* {
      if (way != Way::kHeld || port < 0x3F8 || port > 0x3FF) {
        release();
        return nullptr;
      }
      if (!com1) com1.emplace(board.pc(), 0x3F8);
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
  EXPECT_EQ(pc.LineFault(0x3F8), nullptr);
  pc.Out(0x3FC, 0x0B);
  pc.Out(0x3FC, 0x00);
  pc.Out(0x3FC, 0x0B);
  EXPECT_EQ(failing.opens, 1) << "one try only";
  ASSERT_NE(pc.LineFault(0x3F8), nullptr);
  EXPECT_STREQ(pc.LineFault(0x3F8), "COM1: cannot open /dev/ttyS0: No such device");
  EXPECT_EQ(pc.LineFault(0x2F8), nullptr);
  EXPECT_EQ(pc.In(0x3FE) & (Msr::kDcd | Msr::kCts), Msr::kCts);
  pc.Out(0x3F8, 'x');
  EXPECT_EQ(pc.In(0x3FD) & Lsr::kTransmitterEmpty, Lsr::kTransmitterEmpty);
  EXPECT_EQ(failing.sent(), "");
}

}  // namespace
}  // namespace quorvane::pc
