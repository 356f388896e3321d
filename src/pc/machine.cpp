#include "pc/machine.h"

namespace quorvane::pc {

Machine::Machine(const host::Host& host) : pc_(host) {
  pc_.bus().Map(Cga::kModePort, 3, &cgaPort_);  // 3D8h..3DAh
}

}  // namespace quorvane::pc
