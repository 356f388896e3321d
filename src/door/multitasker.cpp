#include "door/multitasker.h"

#include "pc/pc.h"

namespace quorvane {

int16_t Multitasker::DetectMultitasker() { return 0; }

void Multitasker::ReleaseTimeSlice() {}

}  // namespace quorvane
