#include "door/door_session.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "pc/pc.h"
#include "runtime/number_text.h"
#include "runtime/record_file.h"

namespace quorvane {
namespace {

constexpr DropFileNames kPcboardSys = {
    .reader = "ReadPcboardSys",
    .lookedFor = "pcboard.sys",
    .opened = "pcboard.sys",
    .notFound = "PCBOARD.SYS not found!",
    .openFailure = "PCBOARD.SYS!",
    .readFailurePrefix = kReadingFromFile,
    .readFailure = "PCBOARD.SYS!",
};
constexpr DropFileNames kUsers = {
    .reader = "ReadPcboardSys",
    .lookedFor = "USERS",
    .opened = "users",
    .notFound = "USERS not found!",
    .openFailure = "USERS!",
    .readFailurePrefix = kReadingFromFile,
    .readFailure = "USERS!",
};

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

enum class RecordRead { kRead, kNotOpened, kNotRead };
constexpr uint8_t kReadOnly = 0x00;  // DOS open mode: read, compatibility sharing

// Opens `name` as a file of records of the record's size in fileOpenMode,
// reads record `number` (from 0) and closes the file.
template <typename Record>
RecordRead ReadRecord(const DropFileParts& parts, const ShortString& name, int32_t number,
                      Record& record) {
  RecordFile file(parts.pc, Record::kSize);
  file.Assign(name);
  uint16_t opened = file.Reset();
  if (opened == pc::dos_error::kAccessDenied) {
    // Written read-only by the BBS, or on a read-only mount: the door only
    // reads these, so reading is enough.
    uint8_t& fileOpenMode = parts.pc.dos().fileOpenMode;
    const uint8_t saved = fileOpenMode;
    fileOpenMode = kReadOnly;
    opened = file.Reset();
    fileOpenMode = saved;
  }
  if (opened != 0) return RecordRead::kNotOpened;
  bool read = file.Seek(number) == 0;
  read = read && file.Read(record.bytes) == 0;
  const bool closed = file.Close() == 0;
  return read && closed ? RecordRead::kRead : RecordRead::kNotRead;
}

}  // namespace

void ReadPcboardSys(const DropFileParts& parts) {
  DoorSession& session = parts.session;
  const ShortString& dir = session.dropFileDir;
  if (!FileExists(parts, dir + kPcboardSys.lookedFor)) FailNotFound(parts, kPcboardSys);
  if (!FileExists(parts, dir + kUsers.lookedFor)) FailNotFound(parts, kUsers);

  PcboardSysRecord pcboard;
  const RecordRead pcboardRead = ReadRecord(parts, dir + kPcboardSys.opened, 0, pcboard);
  if (pcboardRead == RecordRead::kNotOpened) FailOpen(parts, kPcboardSys);
  if (pcboardRead == RecordRead::kNotRead) FailRead(parts, kPcboardSys);

  // Record numbers count from 1: 0, negative numbers and numbers past the
  // end of USERS cannot be read.
  UsersRecord user;
  const int32_t recordNumber = pcboard.Word(PcboardSysRecord::kUserRecord);
  const RecordRead userRead = ReadRecord(parts, dir + kUsers.opened, recordNumber - 1, user);
  if (userRead == RecordRead::kNotOpened) FailOpen(parts, kUsers);
  if (userRead == RecordRead::kNotRead) FailRead(parts, kUsers);

  // Only now, with both records read, the session's fields.
  session.comPort = static_cast<int16_t>(pcboard.bytes[PcboardSysRecord::kComPort] - '0');
  session.baudRate =
      NumberValue(pcboard.Text(PcboardSysRecord::kSpeed, PcboardSysRecord::kSpeedWidth));
  session.userName = pcboard.Text(PcboardSysRecord::kName, PcboardSysRecord::kNameWidth);
  session.ansiEnabled = pcboard.bytes[PcboardSysRecord::kGraphics] == 'Y';
  session.securityLevel = user.bytes[UsersRecord::kSecurityLevel];
  session.minutesAllowed = pcboard.Word(PcboardSysRecord::kMinutesLeft);
}

}  // namespace quorvane
