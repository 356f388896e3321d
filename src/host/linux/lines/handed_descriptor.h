#pragma once
// Whether a descriptor a BBS names in DOOR32.SYS can be the caller's line: a
// socket for a telnet caller, a terminal device for a serial one, and in
// either case not one the door itself reads or writes. Anything else would
// send the caller's byte stream to the sysop's own terminal or into the
// door's workings.

namespace quorvane::host {

// Why `descriptor` cannot be the caller's line (`socket`: it must be a
// socket, else a terminal device), in words for the sysop; nullptr when it
// can. Touches nothing.
const char* HandedDescriptorFault(int descriptor, bool socket);

}  // namespace quorvane::host
