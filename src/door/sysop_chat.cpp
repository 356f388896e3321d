#include "door/sysop_chat.h"

#include "door/door.h"

namespace quorvane {

void Chat::SysopChat() {}

bool Chat::DetectAnsi() { return true; }

int16_t Chat::WaitRemoteByte(uint16_t) { return -1; }

}  // namespace quorvane
