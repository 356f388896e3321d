#include "pc/dos.h"

#include "pc/pc.h"

namespace quorvane::pc {

Dos::Dos(Pc& pc, const host::Host& host) : pc_(pc), host_(host), files_(host) {}

uint16_t Dos::GetVersion() const {
  return static_cast<uint16_t>(host_.multitasker.dosMinor << 8 | host_.multitasker.dosMajor);
}

static DosResult From(DosFileResult r) { return {r.carry, r.ax}; }

DosResult Dos::Create(const char* name, uint16_t attributes) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return From(files_.Create(name, attributes));
}

DosResult Dos::Open(const char* name, uint8_t mode) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return From(files_.Open(name, mode));
}

DosResult Dos::Close(uint16_t handle) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return From(files_.Close(handle));
}

DosResult Dos::Read(uint16_t handle, void* buffer, uint16_t count) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return From(files_.Read(handle, buffer, count));
}

DosResult Dos::Write(uint16_t handle, const void* buffer, uint16_t count) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return From(files_.Write(handle, buffer, count));
}

DosResult Dos::MoveFilePointer(uint16_t handle, uint8_t origin, int32_t offset,
                               uint32_t& position) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  return From(files_.Seek(handle, origin, offset, position));
}

}  // namespace quorvane::pc
