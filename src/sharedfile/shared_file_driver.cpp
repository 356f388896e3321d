/*
 * Sends a text file's buffer traffic through DOS handle calls, with the driver reached again from
 * each file's userData. AssignShared only fills in the record; SharedOpen later opens or creates
 * the file by its mode and installs the matching transfer entry along with flush and close. An
 * append is first positioned by SeekAppendPosition and then goes on as plain output. The name
 * scratch, the last error and DOS's open mode are shared by all files of one driver, so open and
 * close both put selector 2 back after use.
 */
#include "sharedfile/shared_file_driver.h"

#include <cstring>

#include "pc/pc.h"
#include "runtime/io_result.h"

namespace quorvane {
namespace {

constexpr uint8_t kCtrlZ = 0x1A;
constexpr int32_t kBlockSize = 128;

// Valid only for a file that AssignShared has bound, since that is where userData is set.
SharedFileDriver& DriverOf(TextFile& file) {
  return *static_cast<SharedFileDriver*>(file.userData);
}

// Open modes by selector: DOS 3 or later, and before.
constexpr uint8_t kModesDos3[] = {0x20, 0x11, 0x02, 0x40, 0x41};
constexpr uint8_t kModesDos2[] = {0x00, 0x01, 0x02, 0x00, 0x01};

}  // namespace

void SharedFileDriver::AssignShared(TextFile& file, const ShortString& name) {
  file.handle = TextFile::kNoHandle;
  file.mode = TextFile::Mode::kClosed;
  file.bufferSize = TextFile::kBufferSize;
  file.bufferPosition = file.bufferEnd = 0;
  file.openEntry = SharedOpen;
  file.userData = this;
  // Only the name's own bytes are copied, so the zero after them is what cuts off the rest of a
  // longer earlier name.
  std::memcpy(nameScratch, name.data(), name.size());
  nameScratch[name.size()] = 0;
  std::memcpy(file.name, nameScratch, sizeof(file.name));
}

void SharedFileDriver::SelectShareMode(uint8_t selector) {
  if (selector >= sizeof(kModesDos3)) return;
  // The cast keeps the low byte, where DOS reports the major version: 3.30 comes as 1E03h and
  // gives 3.
  const uint8_t major = static_cast<uint8_t>(pc.dos().GetVersion());
  pc.dos().fileOpenMode = major >= 3 ? kModesDos3[selector] : kModesDos2[selector];
}

uint16_t SharedOpen(TextFile& file) {
  SharedFileDriver& driver = DriverOf(file);
  pc::Dos& dos = driver.pc.dos();
  file.closeEntry = SharedClose;
  file.flushEntry = SharedFlush;
  // The scratch may hold another file's name by now, so it is filled again from this file's own
  // copy.
  std::memcpy(driver.nameScratch, file.name, sizeof(driver.nameScratch));
  driver.nameScratch[sizeof(driver.nameScratch) - 1] = 0;

  driver.lastDosError = 0;
  pc::DosResult r;
  switch (file.mode) {
    case TextFile::Mode::kInput:
      driver.SelectShareMode(SharedFileDriver::readModeSelector);
      r = dos.Open(driver.nameScratch, dos.fileOpenMode);
      file.transferEntry = SharedInput;
      break;
    case TextFile::Mode::kOutput:
      r = dos.Create(driver.nameScratch, 0);
      file.transferEntry = SharedOutput;
      break;
    case TextFile::Mode::kInOut:
      driver.SelectShareMode(SharedFileDriver::appendModeSelector);
      r = dos.Open(driver.nameScratch, dos.fileOpenMode);
      if (!r.ok()) {
        // Not there (or not to be opened): written anew from its start. A file
        // that another open refuses is refused to the create as well.
        driver.lastDosError = 0;
        r = dos.Create(driver.nameScratch, 0);
      } else {
        // SeekAppendPosition works on file.handle, so the handle must be stored before the call.
        file.handle = r.ax;
        SeekAppendPosition(file);
      }
      file.mode = TextFile::Mode::kOutput;
      file.transferEntry = SharedOutput;
      break;
    case TextFile::Mode::kClosed:
      return 0;
  }
  if (r.ok()) {
    file.handle = r.ax;
  } else {
    file.handle = TextFile::kNoHandle;
    driver.lastDosError = r.ax;
  }
  file.bufferPosition = file.bufferEnd = 0;
  // Covers the open or create only; a failed append positioning is kept in the file's I/O error
  // and still returns 0 here.
  const uint16_t result = file.handle == TextFile::kNoHandle ? driver.lastDosError : 0;
  driver.SelectShareMode(2);
  return result;
}

void SeekAppendPosition(TextFile& file) {
  SharedFileDriver& driver = DriverOf(file);
  pc::Dos& dos = driver.pc.dos();
  uint32_t size = 0;
  pc::DosResult r = dos.MoveFilePointer(file.handle, 2, 0, size);
  if (!r.ok()) return file.SetIoError(r.ax);
  // Starting from the last byte makes an exact multiple of 128 look at its last full block. Size
  // 300 gives 299, then 256, and 44 bytes are scanned; size 256 gives 255, then 128, and a full
  // block is scanned.
  driver.appendPosition = static_cast<int32_t>(size) - 1;
  if (driver.appendPosition < 0) return;  // empty: written from offset 0
  driver.appendPosition -= driver.appendPosition % kBlockSize;
  uint32_t position = 0;
  r = dos.MoveFilePointer(file.handle, 0, driver.appendPosition, position);
  if (!r.ok()) return file.SetIoError(r.ax);
  uint8_t block[kBlockSize];
  r = dos.Read(file.handle, block, kBlockSize);
  if (!r.ok()) return file.SetIoError(r.ax);
  for (uint16_t i = 0; i < r.ax && block[i] != kCtrlZ; ++i) ++driver.appendPosition;
  // The read has moved the pointer past the block, so it is set back to the place found.
  r = dos.MoveFilePointer(file.handle, 0, driver.appendPosition, position);
  if (!r.ok()) file.SetIoError(r.ax);
}

uint16_t SharedInput(TextFile& file) {
  const pc::DosResult r = DriverOf(file).pc.dos().Read(file.handle, file.buffer, file.bufferSize);
  // A failed read leaves the buffer as empty as the end of the file does; the I/O error alone
  // tells them apart.
  file.bufferEnd = r.ok() ? r.ax : 0;
  file.bufferPosition = 0;
  if (!r.ok()) file.SetIoError(r.ax);
  return 0;
}

uint16_t SharedOutput(TextFile& file) {
  const uint16_t count = file.bufferPosition;
  // Emptied before the checks, so that the buffer can be filled again even after a failure.
  file.bufferPosition = 0;
  file.bufferEnd = 0;
  // A DOS write of zero bytes would cut the file at its pointer, so an empty buffer must not reach
  // it.
  if (count == 0 || file.ioError()) return 0;  // after a failure nothing more goes out
  const pc::DosResult r = DriverOf(file).pc.dos().Write(file.handle, file.buffer, count);
  if (!r.ok())
    file.SetIoError(IoResultOf(r));
  else if (r.ax < count)
    file.SetIoError(kShortWriteError);
  return 0;
}

uint16_t SharedFlush(TextFile&) {
  return 0;
}

// Drops whatever the buffer still holds, so pending output must have gone through SharedOutput
// before. The handle is forgotten even when the close fails.
uint16_t SharedClose(TextFile& file) {
  SharedFileDriver& driver = DriverOf(file);
  const pc::DosResult r = driver.pc.dos().Close(file.handle);
  file.handle = TextFile::kNoHandle;
  file.bufferPosition = 0;
  file.bufferEnd = 0;
  driver.SelectShareMode(2);
  return r.ok() ? 0 : IoResultOf(r);
}

}  // namespace quorvane
