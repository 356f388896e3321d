#pragma once
// Files of fixed-size records (DOORS.TMP's 42 bytes, PCBOARD.SYS's 128,
// USERS' 400) on the DOS file services, as the program's runtime library keeps
// them. Reset opens an existing file in the program-wide open mode
// `fileOpenMode` (pc::Dos::fileOpenMode: 02h, read and write in compatibility
// sharing, except between the shared-mode driver's mode change and its open);
// Rewrite creates the file anew. Records are read and written whole.
//
// Every operation returns its I/O result: 0; the DOS error code; 100 for a
// short read (fewer bytes than a record: an empty or short file, a record past
// the end); 101 for a short write (a full disk); 102 when no name was
// assigned; 103 when the file is not open.

#include <cstdint>

#include "runtime/short_string.h"

namespace quorvane {

namespace pc {
class Pc;
}

class RecordFile {
 public:
  static constexpr int kNameSize = 256;  // a whole ShortString and its zero

  RecordFile(pc::Pc& pc, uint16_t recordSize);
  ~RecordFile();  // closes a file left open, ignoring the result
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Binds the object to a DOS path; touches no file. Closes an open file first.
  void Assign(const ShortString& name);
  // Opens the existing file with DOS open mode `fileOpenMode`; record 0 next.
  // A device or a FIFO under the name is refused with access denied (5).
  uint16_t Reset();
  // Creates the file anew (an existing one is cut to length 0), read and write.
  uint16_t Rewrite();
  // The next Read or Write is of record `record` (0 is the first).
  uint16_t Seek(int32_t record);
  uint16_t Read(void* record);
  uint16_t Write(const void* record);
  // Cuts the file at the file pointer: after writing record n the file holds
  // n + 1 records.
  uint16_t Truncate();
  // Returns once the data written so far is on the disk.
  uint16_t Commit();
  uint16_t Close();

  bool isOpen() const { return handle_ != kNoHandle; }
  uint16_t recordSize() const { return recordSize_; }
  // The name bound, zero-terminated.
  const char* name() const { return name_; }

 private:
  static constexpr uint16_t kNoHandle = 0xFFFF;
  uint16_t Opened(bool ok, uint16_t ax);

  pc::Pc& pc_;
  const uint16_t recordSize_;
  uint16_t handle_ = kNoHandle;
  bool assigned_ = false;
  char name_[kNameSize] = {};
};

}  // namespace quorvane
