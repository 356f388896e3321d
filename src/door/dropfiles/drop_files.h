#pragma once
// The readers of the BBSes' drop files. Each finds its file in dropFileDir,
// reads it once, fills the caller fields of the session and returns, or ends
// the door with its start-up message. The drop files are never written.

#include "runtime/short_string.h"

namespace quorvane {

class Door;

// True when a file of that name can be opened in fileOpenMode.
bool FileExists(Door& door, const ShortString& path);

void ReadDoorSys(Door& door);      // GAP: DOOR.SYS
void ReadDorinfo1Def(Door& door);  // RBBS: DORINFO1.DEF
void ReadCallinfoBbs(Door& door);  // WC: CALLINFO.BBS
void ReadSfdoorsDat(Door& door);   // SF: SFDOORS.DAT
void ReadPcboardSys(Door& door);   // PCB: PCBOARD.SYS and USERS
void ReadChainTxt(Door& door);     // WWIV: CHAIN.TXT
void ReadTribbsSys(Door& door);    // TRIBBS: TRIBBS.SYS
void ReadDoor32Sys(Door& door);    // DOOR32: DOOR32.SYS

// Removes blanks (20h only) from the start, then from the end.
void TrimBlanks(ShortString& text);

}  // namespace quorvane
