/*
 * Passes each file call to `files_` and hands the answer back through Record, which also logs it.
 * The file calls share one order: AccessPoint and NoteActivity on the PC first, then the file
 * table, then the log, so an entry carries the outcome. The log is a ring that overwrites its
 * oldest entry once it is full.
 */
#include "pc/dos.h"

#include "host/files/dos_path_note.h"
#include "pc/pc.h"

namespace quorvane::pc {

// `next_` is the slot to fill next, which is also the oldest entry once the ring is full; `size_`
// stops at kCapacity while `next_` keeps wrapping.
void DosCallLog::Add(const Call& call) {
  calls_[next_] = call;
  next_ = (next_ + 1) % kCapacity;
  if (size_ < kCapacity) ++size_;
}

// `index` must lie in 0 to size() - 1. Adding kCapacity keeps the sum from going negative before
// the remainder is taken. After 300 calls `next_` is 44 and `size_` 256: index 0 gives slot 44,
// the oldest, and index 255 gives 299 % 256 = 43, the newest.
const DosCallLog::Call& DosCallLog::operator[](int index) const {
  return calls_[(next_ - size_ + index + kCapacity) % kCapacity];
}

int DosCallLog::Count(uint8_t function) const {
  int count = 0;
  for (int i = 0; i < size_; ++i) count += (*this)[i].function == function;
  return count;
}

Dos::Dos(Pc& pc, const host::Host& host) : pc_(pc), host_(host), files_(host) {}

void Dos::HostSpelling(const char* name, char* out, std::size_t outSize) const {
  host::HostSpelling(name, host_.environment, out, outSize);
}

void Dos::DescribeLookup(const char* name, char* out, std::size_t outSize) const {
  host::DescribeDosPathLookup(name, host_.environment, out, outSize);
}

// Version 3.30 (major 3, minor 30) gives 1E03h.
uint16_t Dos::GetVersion() const {
  return static_cast<uint16_t>(host_.multitasker.dosMinor << 8 | host_.multitasker.dosMajor);
}

// Failed calls are logged too. `count` is what the caller asked for; the bytes moved are in the
// result's AX.
DosResult Dos::Record(uint8_t function, uint8_t al, uint16_t count, DosFileResult r) {
  const DosResult result{r.carry, r.ax};
  callLog_.Add({function, al, count, result});
  return result;
}

DosResult Dos::Create(const char* name, uint16_t attributes) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x3C, 0, 0, files_.Create(name, attributes));
}

DosResult Dos::Open(const char* name, uint8_t mode) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x3D, mode, 0, files_.Open(name, mode));
}

DosResult Dos::Close(uint16_t handle) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x3E, 0, 0, files_.Close(handle));
}

DosResult Dos::Read(uint16_t handle, void* buffer, uint16_t count) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x3F, 0, count, files_.Read(handle, buffer, count));
}

DosResult Dos::Write(uint16_t handle, const void* buffer, uint16_t count) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x40, 0, count, files_.Write(handle, buffer, count));
}

DosResult Dos::Delete(const char* name) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x41, 0, 0, files_.Delete(name));
}

DosResult Dos::MoveFilePointer(uint16_t handle, uint8_t origin, int32_t offset,
                               uint32_t& position) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x42, origin, 0, files_.Seek(handle, origin, offset, position));
}

DosResult Dos::DeviceInformation(uint16_t handle) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x44, 0, 0, files_.DeviceInformation(handle));
}

DosResult Dos::Rename(const char* from, const char* to) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x56, 0, 0, files_.Rename(from, to));
}

DosResult Dos::Commit(uint16_t handle) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x68, 0, 0, files_.Commit(handle));
}

DosResult Dos::CreateUnique(char* path, std::size_t capacity, uint16_t attributes) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x5A, 0, 0, files_.CreateUnique(path, capacity, attributes));
}

DosResult Dos::LockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x5C, 0, 0, files_.LockRegion(handle, offset, length));
}

// Logged under 5Ch like LockRegion, with AL = 1 to tell them apart, so Count(0x5C) adds up both.
DosResult Dos::UnlockRegion(uint16_t handle, uint32_t offset, uint32_t length) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return Record(0x5C, 1, 0, files_.UnlockRegion(handle, offset, length));
}

}  // namespace quorvane::pc
