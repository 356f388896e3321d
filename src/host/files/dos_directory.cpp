/*
 * Keeps the DOS idea of a current drive and directory on top of the process's one working
 * directory. No state is held here: each call reads the working directory afresh and compares it
 * with the drive roots from the environment, and a change of drive or directory is a chdir.
 */
#include "host/files/dos_directory.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/files/dos_path.h"

namespace quorvane::host {
namespace {

constexpr uint16_t kPathNotFound = 3;

// The drive's directory as the file system names it (symbolic links
// resolved where it exists), without a trailing separator except for "/".
void DriveRoot(int drive, const Environment* environment, char* out, std::size_t outSize) {
  char variable[] = "QUORVANE_DRIVE_X";
  variable[sizeof(variable) - 2] = static_cast<char>('A' + drive);
  const char* root = environment ? environment->Get(variable) : nullptr;
  if (!root || !*root) root = "/";
  char resolved[PATH_MAX];
  // getcwd gives a path with links resolved, so the root must be resolved too or the prefix test
  // in Holds would miss.
  if (::realpath(root, resolved)) root = resolved;
  std::snprintf(out, outSize, "%s", root);
  std::size_t length = std::strlen(out);
  while (length > 1 && out[length - 1] == '/') out[--length] = 0;
}

// How deep `root` holds `directory`: the root's length, or -1 when the
// directory is not below it.
int Holds(const char* root, const char* directory) {
  const std::size_t length = std::strlen(root);
  if (length == 1 && root[0] == '/') return directory[0] == '/' ? 1 : -1;
  if (std::strncmp(root, directory, length) != 0) return -1;
  // The match must end at a separator: "/dos" holds "/dos/games" with depth 4, but not "/dosbox".
  return directory[length] == 0 || directory[length] == '/' ? static_cast<int>(length) : -1;
}

bool Cwd(char* out, std::size_t outSize) {
  return ::getcwd(out, outSize) != nullptr;
}

}  // namespace

// The drive with the deepest root around the working directory wins. In "/dos/games", a drive at
// "/dos" (depth 4) beats one at "/" (depth 1). Only a greater depth replaces the best so far, so a
// tie goes to the preferred drive, then to C.
int CurrentDrive(int preferred, const Environment* environment) {
  char cwd[PATH_MAX];
  if (!Cwd(cwd, sizeof(cwd))) return preferred >= 0 ? preferred : kDriveC;
  int best = -1;
  int bestDepth = -1;
  auto consider = [&](int drive) {
    char root[PATH_MAX];
    DriveRoot(drive, environment, root, sizeof(root));
    const int depth = Holds(root, cwd);
    if (depth > bestDepth) {
      best = drive;
      bestDepth = depth;
    }
  };
  if (preferred >= 0 && preferred < kDriveCount) consider(preferred);
  consider(kDriveC);
  for (int drive = 0; drive < kDriveCount; ++drive) consider(drive);
  return best >= 0 ? best : kDriveC;
}

bool CurrentDirectoryOn(int drive, const Environment* environment, char* out, std::size_t outSize) {
  if (outSize == 0) return false;
  out[0] = 0;
  char cwd[PATH_MAX];
  char root[PATH_MAX];
  if (!Cwd(cwd, sizeof(cwd))) return false;
  DriveRoot(drive, environment, root, sizeof(root));
  const int depth = Holds(root, cwd);
  // Outside the drive's root the drive counts as standing at its root, which is the empty string
  // and a success.
  if (depth < 0) return true;
  const char* below = cwd + depth;
  while (*below == '/') ++below;
  const std::size_t length = std::strlen(below);
  if (length >= outSize) return false;
  // Runs to i == length so that the terminating zero is copied too.
  for (std::size_t i = 0; i <= length; ++i) out[i] = below[i] == '/' ? '\\' : below[i];
  return true;
}

bool EnterDrive(int drive, const Environment* environment) {
  char cwd[PATH_MAX];
  char root[PATH_MAX];
  DriveRoot(drive, environment, root, sizeof(root));
  // A working directory already on the drive is kept; otherwise the drive is entered at its root.
  if (Cwd(cwd, sizeof(cwd)) && Holds(root, cwd) >= 0) return true;
  return ::chdir(root) == 0;
}

uint16_t ChangeDirectory(const char* dosPath, int currentDrive, const Environment* environment) {
  char path[PATH_MAX];
  if (dosPath[0] == '\\' || dosPath[0] == '/') {
    // A rooted path without a drive letter belongs to the current drive: with drive 2, "\GAMES"
    // becomes "C:\GAMES".
    std::snprintf(path, sizeof(path), "%c:%s", 'A' + currentDrive, dosPath);
  } else {
    std::snprintf(path, sizeof(path), "%s", dosPath);
  }
  char hostPath[PATH_MAX];
  if (MapDosPath(path, environment, hostPath, sizeof(hostPath)) != PathLookup::kFound)
    return kPathNotFound;
  struct stat st;
  // MapDosPath also finds plain files, so the target must be checked to be a directory.
  if (::stat(hostPath, &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  return ::chdir(hostPath) == 0 ? 0 : kPathNotFound;
}

}  // namespace quorvane::host
