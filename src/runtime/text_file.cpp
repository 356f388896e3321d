#include "runtime/text_file.h"

#include <algorithm>
#include <cstring>

#include "pc/pc.h"
#include "runtime/program_halt.h"

namespace quorvane {
namespace {

// The ordinary DOS driver.
uint16_t DosTransferIn(TextFile& file) {
  const pc::DosResult r = file.pc().dos().Read(file.handle, file.buffer, file.bufferSize);
  file.bufferPosition = 0;
  file.bufferEnd = r.ok() ? r.ax : 0;
  if (!r.ok()) file.SetIoError(r.ax);
  return r.ok() ? 0 : r.ax;
}

uint16_t DosTransferOut(TextFile& file) {
  if (file.bufferPosition == 0) return 0;
  const uint16_t count = file.bufferPosition;
  const pc::DosResult r = file.pc().dos().Write(file.handle, file.buffer, count);
  file.bufferPosition = 0;
  file.bufferEnd = 0;
  if (!r.ok()) {
    file.SetIoError(r.ax);
    return r.ax;
  }
  if (r.ax < count) {
    file.SetIoError(kShortWriteError);
    return kShortWriteError;
  }
  return 0;
}

uint16_t DosFlush(TextFile&) { return 0; }

uint16_t DosClose(TextFile& file) {
  const pc::DosResult r = file.pc().dos().Close(file.handle);
  file.handle = TextFile::kNoHandle;
  return r.ok() ? 0 : r.ax;
}

// Places an ordinary append: cut at the first Ctrl-Z of the last 128 bytes.
uint16_t PositionAppend(TextFile& file) {
  pc::Dos& dos = file.pc().dos();
  uint32_t size = 0;
  pc::DosResult r = dos.MoveFilePointer(file.handle, 2, 0, size);
  if (!r.ok()) return r.ax;
  const uint32_t blockStart = size > 128 ? size - 128 : 0;
  uint32_t position = 0;
  r = dos.MoveFilePointer(file.handle, 0, static_cast<int32_t>(blockStart), position);
  if (!r.ok()) return r.ax;
  uint8_t block[128];
  r = dos.Read(file.handle, block, static_cast<uint16_t>(size - blockStart));
  if (!r.ok()) return r.ax;
  for (uint16_t i = 0; i < r.ax; ++i) {
    if (block[i] == 0x1A) {
      r = dos.MoveFilePointer(file.handle, 0, static_cast<int32_t>(blockStart + i), position);
      if (!r.ok()) return r.ax;
      r = dos.Write(file.handle, block, 0);  // a write of 0 bytes cuts the file here
      return r.ok() ? 0 : r.ax;
    }
  }
  r = dos.MoveFilePointer(file.handle, 2, 0, position);
  return r.ok() ? 0 : r.ax;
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
  if (!r.ok()) return r.ax;
  file.handle = r.ax;
  if (file.mode == TextFile::Mode::kInOut) {
    const uint16_t error = PositionAppend(file);
    if (error) {
      dos.Close(file.handle);
      file.handle = TextFile::kNoHandle;
      return error;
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
}

uint16_t TextFile::Open(Mode requested) {
  if (isOpen()) Close();
  if (!openEntry) return 102;  // file not assigned
  mode = requested;
  bufferPosition = bufferEnd = 0;
  ioError_ = 0;
  const uint16_t result = openEntry(*this);
  if (result) {
    mode = Mode::kClosed;
    handle = kNoHandle;
  }
  return result;
}

uint16_t TextFile::Reset() { return Open(Mode::kInput); }
uint16_t TextFile::Rewrite() { return Open(Mode::kOutput); }
uint16_t TextFile::Append() { return Open(Mode::kInOut); }

uint16_t TextFile::Close() {
  if (!isOpen()) return 103;  // file not open
  uint16_t result = 0;
  if (mode == Mode::kOutput && transferEntry) result = transferEntry(*this);
  const uint16_t closed = closeEntry ? closeEntry(*this) : 0;
  mode = Mode::kClosed;
  bufferPosition = bufferEnd = 0;
  return result ? result : closed;
}

bool TextFile::Fill() {
  if (mode != Mode::kInput || ioError_) return false;
  if (bufferPosition < bufferEnd) return true;
  transferEntry(*this);
  return bufferPosition < bufferEnd;
}

int TextFile::PeekByte() { return Fill() ? buffer[bufferPosition] : -1; }

int TextFile::ReadByte() { return Fill() ? buffer[bufferPosition++] : -1; }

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

void TextFile::Write(const ShortString& text) { WriteBytes(text.data(), text.size()); }

}  // namespace quorvane
