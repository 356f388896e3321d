#include "runtime/text_file.h"

#include <algorithm>
#include <cstring>

#include "pc/pc.h"
#include "runtime/io_result.h"

namespace quorvane {
namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr int kAppendLookBack = 128;
constexpr uint32_t kWholeFile = 0xFFFFFFFF;
// How long an exclusive append waits for another process's lock: 50 tries
// 200 ms apart, 10 seconds. Another node holds it only while it appends.
constexpr int kLockRetryMillis = 200;
constexpr int kLockRetries = 50;

// The ordinary DOS driver.
uint16_t DosTransferIn(TextFile& file) {
  const pc::DosResult r = file.pc().dos().Read(file.handle, file.buffer, file.bufferSize);
  file.bufferPosition = 0;
  file.bufferEnd = r.ok() ? r.ax : 0;
  if (!r.ok()) file.SetIoError(r.ax);
  return r.ok() ? 0 : r.ax;
}

// Finds where appended text begins: at the first Ctrl-Z of the last 128 bytes,
// otherwise at the end; the file pointer is left there. Every move is made
// from the end or from the pointer, never to an absolute offset, so a log
// larger than DOS's 32-bit file positions is appended at its real end too.
uint16_t FindAppendPosition(TextFile& file) {
  pc::Dos& dos = file.pc().dos();
  uint32_t position = 0;
  pc::DosResult r = dos.MoveFilePointer(file.handle, 2, -kAppendLookBack, position);
  // Refused only before the start of the file: a shorter file is read whole.
  if (!r.ok()) r = dos.MoveFilePointer(file.handle, 0, 0, position);
  if (!r.ok()) return r.ax;
  uint8_t block[kAppendLookBack];
  r = dos.Read(file.handle, block, sizeof(block));
  if (!r.ok()) return r.ax;
  const uint16_t got = r.ax;  // the file's last bytes: the pointer is at its end
  uint16_t kept = 0;
  while (kept < got && block[kept] != kCtrlZ) ++kept;
  const auto tail = static_cast<uint16_t>(got - kept);
  if (tail > 0) {
    r = dos.MoveFilePointer(file.handle, 1, -static_cast<int32_t>(tail), position);
    if (!r.ok()) return r.ax;
  }
  file.append.tail = tail;
  file.append.written = 0;
  file.append.positioned = true;
  return 0;
}

// A failed append leaves the file as it was before the open, less the tail
// behind its Ctrl-Z: cut where the new text began, `unwritten` bytes of a
// short write included.
void TakeBackAppend(TextFile& file, uint16_t shortWrite) {
  pc::Dos& dos = file.pc().dos();
  uint32_t position = 0;
  const int64_t back = int64_t{file.append.written} + shortWrite;
  if (dos.MoveFilePointer(file.handle, 1, static_cast<int32_t>(-back), position).ok())
    dos.Write(file.handle, file.buffer, 0);
  file.append.tail = 0;
  file.append.written = 0;
}

// Another process's lock is waited out as a DOS program waits out error 33,
// by trying again a little later; a lock that is never given back costs the
// door 10 seconds, not the caller's session. A stop request ends the program
// meanwhile (the wait takes it). False when the lock was not had.
bool LockWholeFile(TextFile& file) {
  pc::Dos& dos = file.pc().dos();
  for (int retries = 0;; ++retries) {
    const pc::DosResult r = dos.LockRegion(file.handle, 0, kWholeFile);
    if (r.ok()) return true;
    if (r.ax != pc::dos_error::kLockViolation || retries == kLockRetries) return false;
    file.pc().WaitOutside(kLockRetryMillis);
  }
}

// An exclusive append's lock and its end, once, before its first text.
uint16_t PositionExclusiveAppend(TextFile& file) {
  if (!file.append.active || file.append.positioned) return 0;
  // A lock not had only means going ahead as without one: the text still
  // goes out in one write.
  if (file.append.exclusive && !LockWholeFile(file)) file.appendedWithoutLock = true;
  const uint16_t error = FindAppendPosition(file);
  if (error) file.SetIoError(error);
  return error;
}

uint16_t DosTransferOut(TextFile& file) {
  const uint16_t count = file.bufferPosition;
  file.bufferPosition = 0;
  file.bufferEnd = 0;
  if (count == 0) return 0;
  if (file.ioError()) return file.ioError();  // after a failure nothing more goes out
  pc::Dos& dos = file.pc().dos();
  if (const uint16_t error = PositionExclusiveAppend(file)) return error;
  const pc::DosResult r = dos.Write(file.handle, file.buffer, count);
  if (!r.ok() || r.ax < count) {
    const uint16_t error = r.ok() ? static_cast<uint16_t>(kShortWriteError) : IoResultOf(r);
    if (file.append.active) TakeBackAppend(file, r.ok() ? r.ax : 0);
    file.SetIoError(error);
    return error;
  }
  if (file.append.active) file.append.written += count;
  return 0;
}

uint16_t DosFlush(TextFile&) {
  return 0;
}

uint16_t DosClose(TextFile& file) {
  pc::Dos& dos = file.pc().dos();
  uint16_t error = 0;
  const TextFile::AppendState& append = file.append;
  // An exclusive append that got no text leaves the file as it was.
  const bool appended = append.written > 0 || !append.exclusive;
  if (append.active && append.positioned && appended && !file.ioError() &&
      append.written < append.tail) {
    // The old tail behind the Ctrl-Z goes: the file ends with the new text,
    // where the pointer stands.
    const pc::DosResult r = dos.Write(file.handle, file.buffer, 0);
    if (!r.ok()) error = IoResultOf(r);
  }
  const pc::DosResult r = dos.Close(file.handle);
  file.handle = TextFile::kNoHandle;
  file.append = {};
  if (error) return error;
  return r.ok() ? 0 : IoResultOf(r);
}

uint16_t DosOpen(TextFile& file) {
  pc::Dos& dos = file.pc().dos();
  pc::DosResult r;
  file.flushEntry = DosFlush;
  file.closeEntry = DosClose;
  switch (file.mode) {
    case TextFile::Mode::kInput:
      r = dos.Open(file.name, 0x00);
      file.transferEntry = DosTransferIn;
      break;
    case TextFile::Mode::kOutput:
      r = dos.Create(file.name, 0);
      file.transferEntry = DosTransferOut;
      break;
    case TextFile::Mode::kInOut:
      r = dos.Open(file.name, 0x02);
      file.transferEntry = DosTransferOut;
      break;
    case TextFile::Mode::kClosed:
      return 0;
  }
  if (!r.ok()) return IoResultOf(r);
  file.handle = r.ax;
  if (file.mode == TextFile::Mode::kInOut) {
    file.append.active = true;
    if (!file.append.exclusive) {
      const uint16_t error = FindAppendPosition(file);
      if (error) {
        dos.Close(file.handle);
        file.handle = TextFile::kNoHandle;
        file.append = {};
        return error;
      }
    }
    file.mode = TextFile::Mode::kOutput;
  }
  return 0;
}

}  // namespace

TextFile::TextFile(pc::Pc& pc) : pc_(pc) {}

TextFile::~TextFile() {
  if (isOpen() && closeEntry) closeEntry(*this);
}

void TextFile::Assign(const ShortString& fileName) {
  if (isOpen()) Close();
  const int length = std::min(fileName.size(), kNameSize - 1);
  std::memcpy(name, fileName.data(), length);
  name[length] = 0;
  handle = kNoHandle;
  mode = Mode::kClosed;
  bufferSize = kBufferSize;
  bufferPosition = bufferEnd = 0;
  openEntry = DosOpen;
  userData = nullptr;
}

uint16_t TextFile::Open(Mode requested) {
  if (isOpen()) Close();
  if (!openEntry) return kFileNotAssigned;
  mode = requested;
  bufferPosition = bufferEnd = 0;
  ioError_ = 0;
  appendedWithoutLock = false;
  endReached_ = false;
  const bool exclusive = append.exclusive;
  append = {};
  append.exclusive = exclusive;
  uint16_t result = openEntry(*this);
  if (!result && requested == Mode::kInput) {
    result = DiskFileOnly(pc_.dos(), handle);
    if (result && closeEntry) closeEntry(*this);
  }
  if (result) {
    mode = Mode::kClosed;
    handle = kNoHandle;
  }
  return result;
}

uint16_t TextFile::Reset() {
  return Open(Mode::kInput);
}
uint16_t TextFile::Rewrite() {
  return Open(Mode::kOutput);
}
uint16_t TextFile::Append() {
  append.exclusive = false;
  return Open(Mode::kInOut);
}

uint16_t TextFile::AppendExclusive() {
  append.exclusive = true;
  const uint16_t result = Open(Mode::kInOut);
  if (result) append.exclusive = false;
  return result;
}

uint16_t TextFile::PositionAppend() {
  if (mode != Mode::kOutput || transferEntry != DosTransferOut) return 0;
  return ioError_ ? ioError_ : PositionExclusiveAppend(*this);
}

uint16_t TextFile::Close() {
  if (!isOpen()) return kFileNotOpen;
  if (mode == Mode::kOutput && transferEntry) transferEntry(*this);  // failures land in ioError_
  const uint16_t closed = closeEntry ? closeEntry(*this) : 0;
  mode = Mode::kClosed;
  bufferPosition = bufferEnd = 0;
  return ioError_ ? ioError_ : closed;
}

bool TextFile::Fill() {
  if (mode != Mode::kInput || ioError_) return false;
  if (bufferPosition < bufferEnd) return true;
  if (endReached_) return false;  // one read of nothing is enough to know
  transferEntry(*this);
  if (bufferPosition >= bufferEnd) endReached_ = true;
  return bufferPosition < bufferEnd;
}

int TextFile::PeekByte() {
  return Fill() ? buffer[bufferPosition] : -1;
}

int TextFile::ReadByte() {
  return Fill() ? buffer[bufferPosition++] : -1;
}

void TextFile::WriteByte(uint8_t byte) {
  if (mode != Mode::kOutput) return;
  buffer[bufferPosition++] = byte;
  if (bufferPosition >= bufferSize) transferEntry(*this);
}

void TextFile::WriteBytes(const void* bytes, int count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  for (int i = 0; i < count; ++i) WriteByte(p[i]);
  if (mode == Mode::kOutput && flushEntry) flushEntry(*this);
}

void TextFile::Write(const ShortString& text) {
  WriteBytes(text.data(), text.size());
}

}  // namespace quorvane
