#pragma once
// The readers of the BBSes' drop files. Each finds its file in dropFileDir,
// reads it once, fills the caller fields of the session and returns, or ends
// the door with its start-up message. The drop files are never written.

#include "runtime/short_string.h"

namespace quorvane {

namespace pc {
class Pc;
}
class SessionStartup;
struct DoorSession;

// What a reader reads through, fills and ends the door with.
struct DropFileParts {
  pc::Pc& pc;
  DoorSession& session;
  SessionStartup& startup;
};

// True when a file of that name can be opened in fileOpenMode.
bool FileExists(const DropFileParts& parts, const ShortString& path);

void ReadDoorSys(const DropFileParts& parts);      // GAP: DOOR.SYS
void ReadDorinfo1Def(const DropFileParts& parts);  // RBBS: DORINFO1.DEF
void ReadCallinfoBbs(const DropFileParts& parts);  // WC: CALLINFO.BBS
void ReadSfdoorsDat(const DropFileParts& parts);   // SF: SFDOORS.DAT
void ReadPcboardSys(const DropFileParts& parts);   // PCB: PCBOARD.SYS and USERS
void ReadChainTxt(const DropFileParts& parts);     // WWIV: CHAIN.TXT
void ReadTribbsSys(const DropFileParts& parts);    // TRIBBS: TRIBBS.SYS
void ReadDoor32Sys(const DropFileParts& parts);    // DOOR32: DOOR32.SYS

// Removes blanks (20h only) from the start, then from the end.
void TrimBlanks(ShortString& text);

}  // namespace quorvane
