#include "door/door.h"
#include "door/dropfiles/drop_files.h"

namespace quorvane {
namespace {
constexpr uint8_t kFileOpenMode = 0x02;  // read and write, compatibility sharing
}

bool FileExists(Door& door, const ShortString& path) {
  char name[ShortString::kCapacity + 1];
  const int length = path.size();
  for (int i = 0; i < length; ++i) name[i] = static_cast<char>(path[i]);
  name[length] = 0;
  const pc::DosResult opened = door.pc.dos().Open(name, kFileOpenMode);
  if (!opened.ok()) return false;
  door.pc.dos().Close(opened.ax);
  return true;
}

}  // namespace quorvane
