#include "door/door.h"
#include "door/dropfiles/drop_files.h"

namespace quorvane {

// A DOS open in fileOpenMode: a file that refuses that mode (read-only, or
// held by another node) counts as missing.
bool FileExists(Door& door, const ShortString& path) {
  char name[ShortString::kCapacity + 1];
  const int length = path.size();
  for (int i = 0; i < length; ++i) name[i] = static_cast<char>(path[i]);
  name[length] = 0;
  const pc::DosResult opened = door.pc.dos().Open(name, door.pc.dos().fileOpenMode);
  if (!opened.ok()) return false;
  door.pc.dos().Close(opened.ax);
  return true;
}

}  // namespace quorvane
