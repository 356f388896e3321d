#pragma once
// Builds the text of a door configuration or a drop file for tests: lines
// joined with a line end, with chosen lines replaced.

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quorvane::testing {

// Lines 1..n joined, each followed by `lineEnd`; `changes` replaces lines by
// number (a number past the end adds empty lines up to it).
std::string TextLines(std::vector<std::string> lines,
                      const std::map<int, std::string>& changes = {},
                      const std::string& lineEnd = "\r\n");

// A door configuration file: BBS type, drop-file directory, two free lines, locked speed.
std::string DoorConfig(const std::string& bbsType, const std::string& dropFileDir,
                       const std::string& lockedSpeed = "0");

// PCBOARD.SYS: the fields the door uses, the rest blank; 128 bytes unless cut.
struct PcboardFields {
  char graphics = 'Y';
  std::string speed = " 2400";    // 5 bytes
  int userRecord = 1;             // 16 bits
  std::string name = "JOHN DOE";  // 25 bytes, blank padded
  int minutesLeft = 45;           // 16 bits
  char comPort = '1';
};
std::string PcboardSys(const PcboardFields& fields = {});
// USERS: one 400-byte record per security level, in order.
std::string UsersFile(const std::vector<int>& securityLevels);

// A DOOR.SYS of a local caller (COM0) with 60 minutes and ANSI.
std::string LocalDoorSys(const std::string& userName = "JOHN DOE", int securityLevel = 0);

// door.cfg (GAP, drop files in the current directory) and a local DOOR.SYS in `dir`.
void WriteLocalDoorSetup(const TempDir& dir, int securityLevel = 0);

}  // namespace quorvane::testing
