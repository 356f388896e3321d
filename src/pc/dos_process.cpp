/*
 * Handles the current drive and directory, the environment and running another program, using the
 * host for each. The drive chosen by SelectDrive is kept in `selectedDrive_` and decides what
 * later directory calls refer to. While a child program runs, WhileChildRuns keeps the caller's
 * lines served.
 */
#include "pc/dos_process.h"

#include <cstring>

#include "host/files/dos_directory.h"
#include "pc/pc.h"

namespace quorvane::pc {
namespace {

constexpr const char* kFallbackShell = "/bin/sh";

// Treats a variable set to nothing like one that is not set.
const char* NonEmpty(const char* value) {
  return value && *value ? value : nullptr;
}

}  // namespace

uint8_t DosProcess::GetCurrentDrive() {
  return static_cast<uint8_t>(host::CurrentDrive(selectedDrive_, host_.environment));
}

// `drive` counts from 0 here. The answer is the same on failure, so a caller learns the outcome
// from GetCurrentDrive.
uint8_t DosProcess::SelectDrive(uint8_t drive) {
  pc_.NoteActivity();
  if (drive < kDriveCount && host::EnterDrive(drive, host_.environment)) selectedDrive_ = drive;
  return kDriveCount;
}

DosResult DosProcess::GetCurrentDirectory(uint8_t drive, char* buffer, std::size_t size) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  if (drive > kDriveCount) return {true, dos_error::kInvalidDrive};
  // `drive` counts from 1 here, with 0 for the current one: 3 becomes 2, drive C:.
  const int which = drive == 0 ? GetCurrentDrive() : drive - 1;
  if (!host::CurrentDirectoryOn(which, host_.environment, buffer, size))
    return {true, dos_error::kPathNotFound};
  return {false, 0x0100};  // what DOS leaves in AX on success
}

DosResult DosProcess::ChangeDirectory(const char* path) {
  pc_.AccessPoint();
  pc_.NoteActivity();
  const uint16_t error = host::ChangeDirectory(path, GetCurrentDrive(), host_.environment);
  return error ? DosResult{true, error} : DosResult{false, 0};
}

// COMSPEC alone has a fallback, first SHELL and then /bin/sh, so it is never null; other names may
// be.
const char* DosProcess::GetEnvironment(const char* name) const {
  const host::Environment* environment = host_.environment;
  auto get = [environment](const char* n) { return environment ? environment->Get(n) : nullptr; };
  if (std::strcmp(name, "COMSPEC") != 0) return get(name);
  if (const char* value = NonEmpty(get("COMSPEC"))) return value;
  if (const char* value = NonEmpty(get("SHELL"))) return value;
  return kFallbackShell;
}

DosResult DosProcess::Exec(const char* program) {
  pc_.AccessPoint();
  if (!host_.launcher) return {true, dos_error::kFileNotFound};
  // Pending output and the last screen go out before the terminal is suspended for the child.
  pc_.FlushLines();
  pc_.PresentScreen();
  if (host_.terminal) host_.terminal->Suspend();
  carrierAtExec_ = pc_.CallerCarrier();
  const bool started = host_.launcher->Run(program, &DosProcess::WhileChildRuns, this);
  if (host_.terminal) host_.terminal->Resume();
  pc_.NoteActivity();
  pc_.AccessPoint();
  return started ? DosResult{false, 0} : DosResult{true, dos_error::kFileNotFound};
}

bool DosProcess::WhileChildRuns(void* self) {
  DosProcess& process = *static_cast<DosProcess*>(self);
  process.pc_.ServiceLinesWhileAway();
  // True only when a carrier present at the start has gone; a session begun without one never
  // gives true.
  return process.carrierAtExec_ && !process.pc_.CallerCarrier();
}

}  // namespace quorvane::pc
