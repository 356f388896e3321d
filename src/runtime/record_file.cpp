/*
 * Keeps one DOS handle and moves whole records through it, turning each DOS reply into an I/O
 * result. Assign must come first, then Reset or Rewrite opens the file; the record operations give
 * 103 without an open handle. Read and Write go on from the file pointer, so Seek is needed only
 * to leave the sequence.
 */
#include "runtime/record_file.h"

#include <algorithm>
#include <cstring>

#include "pc/pc.h"
#include "runtime/io_result.h"

namespace quorvane {

RecordFile::RecordFile(pc::Pc& pc, uint16_t recordSize) : pc_(pc), recordSize_(recordSize) {}

RecordFile::~RecordFile() {
  if (isOpen()) pc_.dos().Close(handle_);
}

void RecordFile::Assign(const ShortString& name) {
  if (isOpen()) Close();
  // Leaves room for the terminating zero within the 256 bytes.
  const int length = std::min(name.size(), kNameSize - 1);
  std::memcpy(name_, name.data(), length);
  name_[length] = 0;
  assigned_ = true;
}

// AX holds the handle on success and the error code on failure. Both callers close an open file
// first, so after a failure the object stays closed.
uint16_t RecordFile::Opened(bool ok, uint16_t ax) {
  if (!ok) return ax;
  handle_ = ax;
  return 0;
}

uint16_t RecordFile::Reset() {
  if (!assigned_) return kFileNotAssigned;
  if (isOpen()) Close();
  const pc::DosResult r = pc_.dos().Open(name_, pc_.dos().fileOpenMode);
  if (r.ok()) {
    if (const uint16_t refused = DiskFileOnly(pc_.dos(), r.ax)) {
      // The handle isn't stored yet, so it must be closed here or it would stay open in DOS.
      pc_.dos().Close(r.ax);
      return refused;
    }
  }
  return Opened(r.ok(), r.ax);
}

uint16_t RecordFile::Rewrite() {
  if (!assigned_) return kFileNotAssigned;
  if (isOpen()) Close();
  const pc::DosResult r = pc_.dos().Create(name_, 0);
  return Opened(r.ok(), r.ok() ? r.ax : IoResultOf(r));
}

uint16_t RecordFile::Seek(int32_t record) {
  if (!isOpen()) return kFileNotOpen;
  // The product is taken in 64 bits so that it can't wrap before the range test. With 400-byte
  // records, record 5368709 starts at 2147483600 and is accepted; the next would start at
  // 2147484000 and gives the seek error.
  const int64_t offset = int64_t{record} * recordSize_;
  if (offset < 0 || offset > INT32_MAX) return kSeekError;
  uint32_t position = 0;
  const pc::DosResult r =
      pc_.dos().MoveFilePointer(handle_, 0, static_cast<int32_t>(offset), position);
  return r.ok() ? 0 : r.ax;
}

uint16_t RecordFile::Read(void* record) {
  if (!isOpen()) return kFileNotOpen;
  const pc::DosResult r = pc_.dos().Read(handle_, record, recordSize_);
  if (!r.ok()) return r.ax;
  // DOS reports success even when it reads less: 100 bytes of a 128-byte record, or none at the
  // end of the file, give 100.
  return r.ax < recordSize_ ? static_cast<uint16_t>(kShortReadError) : 0;
}

uint16_t RecordFile::Write(const void* record) {
  if (!isOpen()) return kFileNotOpen;
  const pc::DosResult r = pc_.dos().Write(handle_, record, recordSize_);
  if (!r.ok()) return IoResultOf(r);
  return r.ax < recordSize_ ? static_cast<uint16_t>(kShortWriteError) : 0;
}

uint16_t RecordFile::Truncate() {
  if (!isOpen()) return kFileNotOpen;
  // A DOS write of zero bytes sets the file's length to the current file pointer.
  const pc::DosResult r = pc_.dos().Write(handle_, nullptr, 0);
  return r.ok() ? 0 : IoResultOf(r);
}

uint16_t RecordFile::Commit() {
  if (!isOpen()) return kFileNotOpen;
  const pc::DosResult r = pc_.dos().Commit(handle_);
  return r.ok() ? 0 : IoResultOf(r);
}

uint16_t RecordFile::Close() {
  if (!isOpen()) return kFileNotOpen;
  const pc::DosResult r = pc_.dos().Close(handle_);
  // Forgotten even when the close fails, so the destructor doesn't close the same handle again.
  handle_ = kNoHandle;
  return r.ok() ? 0 : IoResultOf(r);
}

}  // namespace quorvane
