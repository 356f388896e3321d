#pragma once
// The shared-mode text file driver. It plugs into the text layer's four entry
// points (open, transfer, flush, close) so that a text file goes through the
// DOS sharing services: opened for reading in deny-none mode, several nodes of
// a BBS can read the same file at the same moment while others write it. The
// rewrite and append paths are here too. One DOS call per 128-byte buffer;
// the flush entry does nothing, so a line written costs no call until the
// buffer is full or the file is closed.
//
// A file name may have up to 255 characters (a whole ShortString).
// Failed reads, writes and positioning are kept as the file's I/O error (a
// short write as 101), for the caller to end the program with.

#include <cstdint>

#include "runtime/short_string.h"
#include "runtime/text_file.h"

namespace quorvane {

namespace pc {
class Pc;
}

// The driver-wide state: one per program run.
class SharedFileDriver {
 public:
  static constexpr int kNameScratchSize = TextFile::kNameSize;
  // The mode selectors for reading and for appending; nothing changes them.
  static constexpr uint8_t readModeSelector = 3;
  static constexpr uint8_t appendModeSelector = 2;

  explicit SharedFileDriver(pc::Pc& machine) : pc(machine) {}
  SharedFileDriver(const SharedFileDriver&) = delete;
  SharedFileDriver& operator=(const SharedFileDriver&) = delete;

  // Binds `file` to `name` with this driver; touches no file.
  void AssignShared(TextFile& file, const ShortString& name);
  // Sets `fileOpenMode` for a selector (0-4) as the DOS version allows:
  //   0 read only, deny write    1 write only, deny all    2 read/write, compatible
  //   3 read only, deny none     4 write only, deny none
  // Before DOS 3 only the access bits are set; any other selector changes nothing.
  void SelectShareMode(uint8_t selector);

  pc::Pc& pc;
  char nameScratch[kNameScratchSize] = {};  // the zero-terminated name handed to DOS
  int32_t appendPosition = 0;
  uint16_t lastDosError = 0;  // of the last failed open or create
};

// The entry points. The open returns the DOS error code of a failed open or
// create, the close that of a failed close; the others return 0.
uint16_t SharedOpen(TextFile& file);
uint16_t SharedInput(TextFile& file);
uint16_t SharedOutput(TextFile& file);
uint16_t SharedFlush(TextFile& file);
uint16_t SharedClose(TextFile& file);
// Places the file pointer of an append: at the first Ctrl-Z of the last
// 128-byte block of the file (blocks counted from its start), or at the end.
// Nothing is cut; bytes behind that Ctrl-Z stay until new text covers them.
void SeekAppendPosition(TextFile& file);

}  // namespace quorvane
