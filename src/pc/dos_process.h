#pragma once
// DOS process and system services the door's shell needs: the current drive
// and directory, the environment and EXEC of a program. Drives and
// directories are the host's (host/files/dos_directory.h); the environment is the
// host's, where COMSPEC names the host's command processor; EXEC runs the
// program on the sysop's terminal while the caller's line keeps being served.

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "pc/dos.h"

namespace quorvane::pc {

class Pc;

class DosProcess {
 public:
  static constexpr uint8_t kDriveCount = 26;  // LASTDRIVE=Z

  DosProcess(Pc& pc, const host::Host& host) : pc_(pc), host_(host) {}

  // 19h: 0 = A.
  uint8_t GetCurrentDrive();
  // 0Eh: returns the number of drives. A drive past Z changes nothing.
  uint8_t SelectDrive(uint8_t drive);
  // 47h: `drive` 0 = the current one, 1 = A. The path has neither drive nor
  // leading backslash. Error 15 for a drive past Z; 3 when it does not fit.
  DosResult GetCurrentDirectory(uint8_t drive, char* buffer, std::size_t size);
  // 3Bh: error 3 when the path is not an existing directory.
  DosResult ChangeDirectory(const char* path);
  // The program's environment. DOS always names its command processor in
  // COMSPEC; here that is COMSPEC, else SHELL, else /bin/sh.
  const char* GetEnvironment(const char* name) const;
  // 4B00h with the command tail left empty: runs the program to its end.
  // Error 2 when it cannot be started.
  DosResult Exec(const char* program);

 private:
  // Serves the lines; true once the caller who had carrier at the start is gone.
  static bool WhileChildRuns(void* self);

  Pc& pc_;
  const host::Host& host_;
  int selectedDrive_ = -1;  // none yet: found from the current directory
  bool carrierAtExec_ = false;
};

}  // namespace quorvane::pc
