/*
 * Builds drop files and door configurations as strings, either as numbered lines or as fixed-size
 * binary records filled in by offset. Only WriteLocalDoorSetup touches the disk.
 */
#include "support/drop_file_text.h"

#include "support/door_sys_fields.h"

namespace quorvane::testing {

std::string TextLines(std::vector<std::string> lines, const std::map<int, std::string>& changes,
                      const std::string& lineEnd) {
  for (const auto& [number, text] : changes) {
    if (number > static_cast<int>(lines.size())) lines.resize(number);
    lines[number - 1] = text;
  }
  std::string text;
  for (const std::string& line : lines) text += line + lineEnd;
  return text;
}

std::string DoorConfig(const std::string& bbsType, const std::string& dropFileDir,
                       const std::string& lockedSpeed) {
  return TextLines({bbsType, dropFileDir, "Quorvane", "free text", lockedSpeed});
}

namespace {

// Text longer than `width` is cut and shorter text is padded with blanks, so a neighbouring field
// is never overwritten.
void Put(std::string& record, int offset, const std::string& text, int width) {
  for (int i = 0; i < width; ++i)
    record[offset + i] = i < static_cast<int>(text.size()) ? text[i] : ' ';
}

void PutWord(std::string& record, int offset, int value) {
  // Low byte first: 300 is stored as 0x2C, 0x01.
  record[offset] = static_cast<char>(value & 0xFF);
  record[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

}  // namespace

std::string PcboardSys(const PcboardFields& fields) {
  std::string record(128, ' ');
  record[11] = fields.graphics;
  Put(record, 18, fields.speed, 5);
  PutWord(record, 23, fields.userRecord);
  Put(record, 84, fields.name, 25);
  PutWord(record, 109, fields.minutesLeft);
  record[125] = fields.comPort;
  return record;
}

std::string UsersFile(const std::vector<int>& securityLevels) {
  std::string file;
  for (const int level : securityLevels) {
    std::string record(400, '\0');
    // The level takes one byte, so only 0 to 255 survive unchanged.
    record[107] = static_cast<char>(level);
    file += record;
  }
  return file;
}

std::string LocalDoorSys(const std::string& userName, int securityLevel) {
  return DoorSysText({.userName = userName, .securityLevel = std::to_string(securityLevel)});
}

void WriteLocalDoorSetup(const TempDir& dir, int securityLevel) {
  // The "." is relative, so the door must run with `dir` as its current directory to find
  // DOOR.SYS.
  dir.Write("door.cfg", DoorConfig("GAP", "."));
  dir.Write("DOOR.SYS", LocalDoorSys("JOHN DOE", securityLevel));
}

}  // namespace quorvane::testing
