#pragma once
// The sysop's console commands beside the door: `quorvane list` and
// `quorvane attach [PID]`. They stand first on the command line; a
// configuration file of that name is given as ./list or ./attach.

namespace quorvane::host::viewer {

// Whether the arguments ask for a console command rather than a door session.
bool IsViewerCommand(int argc, char** argv);

// Runs the command; returns the exit status (1 whenever attach cannot attach).
int RunViewerCommand(int argc, char** argv);

}  // namespace quorvane::host::viewer
