#include <cstring>

#include "door/door.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

constexpr DropFileNames kPcboardSys = {
    "pcboard.sys",  "pcboard.sys",    "PCBOARD.SYS not found!",
    "PCBOARD.SYS!", kReadingFromFile, "PCBOARD.SYS!",
};
constexpr DropFileNames kUsers = {
    "USERS", "users", "USERS not found!", "USERS!", kReadingFromFile, "USERS!",
};

constexpr uint8_t kFileOpenMode = 0x02;

// The first 128 bytes of PCBOARD.SYS; only these fields are used.
struct PcboardSysRecord {
  static constexpr int kSize = 128;
  static constexpr int kGraphics = 11;  // 'Y' for ANSI
  static constexpr int kSpeed = 18;     // 5 bytes of text
  static constexpr int kSpeedWidth = 5;
  static constexpr int kUserRecord = 23;  // 16-bit, record number in USERS from 1
  static constexpr int kName = 84;        // 25 bytes, blank padded
  static constexpr int kNameWidth = 25;
  static constexpr int kMinutesLeft = 109;  // 16-bit
  static constexpr int kComPort = 125;      // a digit character
  uint8_t bytes[kSize] = {};

  int16_t Word(int offset) const {
    return static_cast<int16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
  ShortString Text(int offset, int width) const {
    ShortString text = ShortString::FromBytes(bytes + offset, width);
    TrimBlanks(text);
    return text;
  }
};

// One 400-byte record of the BBS's user file; only the security level is used.
struct UsersRecord {
  static constexpr int kSize = 400;
  static constexpr int kSecurityLevel = 107;
  uint8_t bytes[kSize] = {};
};

// Opens `name` in fileOpenMode; false when that fails.
bool OpenRecordFile(Door& door, const ShortString& name, uint16_t& handle) {
  char path[ShortString::kCapacity + 1];
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = 0;
  const pc::DosResult opened = door.pc.dos().Open(path, kFileOpenMode);
  handle = opened.ax;
  return opened.ok();
}

// Reads record `number` (from 0) of `size` bytes and closes the file; false on
// a short read, a DOS error or a failed close.
bool ReadRecordAndClose(Door& door, uint16_t handle, int32_t number, void* record, uint16_t size) {
  pc::Dos& dos = door.pc.dos();
  bool ok = number >= 0;
  uint32_t position = 0;
  if (ok) ok = dos.MoveFilePointer(handle, 0, number * size, position).ok();
  if (ok) {
    const pc::DosResult read = dos.Read(handle, record, size);
    ok = read.ok() && read.ax == size;
  }
  const bool closed = dos.Close(handle).ok();
  return ok && closed;
}

}  // namespace

void ReadPcboardSys(Door& door) {
  DoorSession& session = door.session;
  const ShortString& dir = session.dropFileDir;
  if (!FileExists(door, dir + kPcboardSys.lookedFor)) FailNotFound(door, kPcboardSys);
  if (!FileExists(door, dir + kUsers.lookedFor)) FailNotFound(door, kUsers);

  uint16_t handle = 0;
  PcboardSysRecord pcboard;
  if (!OpenRecordFile(door, dir + kPcboardSys.opened, handle)) FailOpen(door, kPcboardSys);
  if (!ReadRecordAndClose(door, handle, 0, pcboard.bytes, PcboardSysRecord::kSize))
    FailRead(door, kPcboardSys);

  UsersRecord user;
  if (!OpenRecordFile(door, dir + kUsers.opened, handle)) FailOpen(door, kUsers);
  const int32_t recordNumber = pcboard.Word(PcboardSysRecord::kUserRecord);
  if (!ReadRecordAndClose(door, handle, recordNumber - 1, user.bytes, UsersRecord::kSize))
    FailRead(door, kUsers);

  session.comPort = static_cast<int16_t>(pcboard.bytes[PcboardSysRecord::kComPort] - '0');
  session.baudRate =
      NumberValue(pcboard.Text(PcboardSysRecord::kSpeed, PcboardSysRecord::kSpeedWidth));
  session.userName = pcboard.Text(PcboardSysRecord::kName, PcboardSysRecord::kNameWidth);
  session.ansiEnabled = pcboard.bytes[PcboardSysRecord::kGraphics] == 'Y';
  session.securityLevel = user.bytes[UsersRecord::kSecurityLevel];
  session.minutesAllowed = pcboard.Word(PcboardSysRecord::kMinutesLeft);
}

}  // namespace quorvane
