#include "door/door_session.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "pc/pc.h"

namespace quorvane {

// A DOS open in fileOpenMode. A file that is there but refuses that mode
// (read-only, or held by another node) exists all the same: the reader's own
// open then decides, and a text drop file the BBS wrote read-only can be read.
bool FileExists(const DropFileParts& parts, const ShortString& path) {
  char name[ShortString::kCapacity + 1];
  const int length = path.size();
  for (int i = 0; i < length; ++i) name[i] = static_cast<char>(path[i]);
  name[length] = 0;
  const pc::DosResult opened = parts.pc.dos().Open(name, parts.pc.dos().fileOpenMode);
  if (!opened.ok())
    return opened.ax == pc::dos_error::kAccessDenied ||
           opened.ax == pc::dos_error::kSharingViolation;
  parts.pc.dos().Close(opened.ax);
  return true;
}

}  // namespace quorvane
