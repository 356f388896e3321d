/*
 * Both forms end in one Report call, the ShortString one after conversion to UTF-8.
 */
#include "door/sysop_report.h"

#include "pc/host_text.h"
#include "pc/pc.h"

namespace quorvane {

void ReportToSysop(pc::Pc& pc, const ShortString& message) {
  // Three UTF-8 bytes per character at most, plus the terminating zero.
  char utf8[ShortString::kCapacity * 3 + 1];
  pc::TextToHost(message.data(), message.size(), utf8, sizeof(utf8));
  ReportLineToSysop(pc, utf8);
}

void ReportLineToSysop(pc::Pc& pc, const char* utf8) {
  pc.sysop().Report(utf8);
}

}  // namespace quorvane
