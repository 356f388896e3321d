/*
 * Wires the devices to the port bus and carries serial interrupts to the controller pair. A UART's
 * change calls OnSerialInterrupt, which finds its card and has UpdateIrq recompute the shared
 * line. Lines can be attached later through the Board interface.
 */
#include "pc/machine.h"

namespace quorvane::pc {

Machine::Machine(const host::Host& host) : pc_(host) {
  pc_.bus().Map(Cga::kModePort, 3, &cgaPort_);  // 3D8h..3DAh
  pc_.bus().Map(PicPair::kMasterPort, 2, &pics_);
  pc_.bus().Map(PicPair::kSlavePort, 2, &pics_);
  pc_.SetInterruptController(&pics_);
  pics_.ConnectCpu(&pc_);
  for (int i = 0; i < kSerialPorts; ++i) {
    SerialCard& card = cards_[i];
    card.machine = this;
    card.irq = kSerialIrq[i];
    card.uart.SetInterruptSink(&Machine::OnSerialInterrupt, &card);
    card.bridge.Connect(&pc_, &card.uart, kSerialBase[i], host.lines[i]);
    pc_.bus().Map(kSerialBase[i], 8, &card.bridge);
    pc_.bus().MapSerial(kSerialBase[i], &card.bridge);
    if (host.lines[i]) {
      pc_.AddHostBridge(&card.bridge);
      serviced_[i] = true;
    }
  }
  pc_.SetBoard(this);
}

void Machine::AttachLine(int com, host::SerialLine* line) {
  const int index = com - 1;
  if (!cards_[index].bridge.ReplaceLine(line)) return;
  // A bridge joins the host service list once, however often its line is replaced.
  if (!serviced_[index]) {
    pc_.AddHostBridge(&cards_[index].bridge);
    serviced_[index] = true;
  }
}

void Machine::OnSerialInterrupt(void* card, bool) {
  SerialCard& serial = *static_cast<SerialCard*>(card);
  serial.machine->UpdateIrq(serial.irq);
}

void Machine::UpdateIrq(int irq) {
  bool level = false;
  // With COM1 and COM3 both on IRQ 4, COM1 going quiet leaves the line up while COM3 still
  // requests.
  for (const SerialCard& card : cards_)
    level = level || (card.irq == irq && card.uart.interruptLine());
  pics_.SetIrq(irq, level);
}

void Machine::SetSerialIrqOf(int index, int irq) {
  // The bus's IRQ 2 line is wired to the slave's input 1 on an AT; the
  // master's input 2 carries the cascade only.
  if (irq == PicPair::kCascadeIrq) irq = 9;
  const int previous = cards_[index].irq;
  cards_[index].irq = irq;
  // The card has already moved, so this drops the old IRQ unless another card holds it up.
  UpdateIrq(previous);
  UpdateIrq(irq);
}

}  // namespace quorvane::pc
