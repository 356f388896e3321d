/*
 * Turns a DOS path into a host path by walking it left to right. A drive letter is replaced by
 * that drive's root from the environment, separators become '/', and each name is matched against
 * the directory built so far, so the spelling on disk replaces the one given.
 */
#include "host/dos_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace quorvane::host {
namespace {

bool Exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// Looks for `name` in directory `dir` without regard to letter case; on a match
// writes the name as it is on disk into `found`.
bool FindCaseInsensitive(const char* dir, const char* name, char* found, std::size_t foundSize) {
  // An empty dir is the start of a relative path, so the current directory is searched.
  DIR* d = ::opendir(dir[0] ? dir : ".");
  if (!d) return false;
  bool matched = false;
  while (dirent* entry = ::readdir(d)) {
    if (::strcasecmp(entry->d_name, name) == 0) {
      std::snprintf(found, foundSize, "%s", entry->d_name);
      matched = true;
      // Without an exact match the loop runs on, and the last name differing only in case is used.
      if (std::strcmp(entry->d_name, name) == 0) break;  // an exact match wins
    }
  }
  ::closedir(d);
  return matched;
}

}  // namespace

PathLookup MapDosPath(const char* dosPath, const Environment* environment, char* out,
                      std::size_t outSize) {
  if (outSize == 0) return PathLookup::kPathNotFound;
  out[0] = 0;
  std::size_t length = 0;
  auto append = [&](const char* text, std::size_t count) {
    for (std::size_t i = 0; i < count && length + 1 < outSize; ++i) out[length++] = text[i];
    out[length] = 0;
  };

  const char* p = dosPath;
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
    char variable[] = "QUORVANE_DRIVE_X";
    // Clearing bit 0x20 makes the letter upper case: 'c' (0x63) gives QUORVANE_DRIVE_C.
    variable[sizeof(variable) - 2] = static_cast<char>(p[0] & ~0x20);
    const char* root = environment ? environment->Get(variable) : nullptr;
    if (!root || !*root) root = "/";
    append(root, std::strlen(root));
    p += 2;
    // A path with no separator after the colon starts at the drive's root: with root "/dos",
    // "C:GAMES" becomes "/dos/GAMES".
    if (*p != '\\' && *p != '/' && length && out[length - 1] != '/') append("/", 1);
  }

  // Walk the components; each is looked up case-insensitively.
  while (*p) {
    if (*p == '\\' || *p == '/') {
      append("/", 1);
      ++p;
      continue;
    }
    const char* end = p;
    while (*end && *end != '\\' && *end != '/') ++end;
    char name[256];
    std::size_t nameLength = static_cast<std::size_t>(end - p);
    if (nameLength >= sizeof(name)) nameLength = sizeof(name) - 1;
    std::memcpy(name, p, nameLength);
    name[nameLength] = 0;
    const bool last = *end == 0;

    char dir[4096];
    std::snprintf(dir, sizeof(dir), "%s", out);
    char found[256];
    const bool isDot = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (!isDot && FindCaseInsensitive(dir, name, found, sizeof(found))) {
      append(found, std::strlen(found));
    } else {
      append(name, nameLength);
      if (!isDot) {
        // A missing last name stays in out as typed, so the caller can create it. A missing name
        // with a separator after it, even a trailing one, ends the walk.
        if (last) return Exists(out) ? PathLookup::kFound : PathLookup::kParentFound;
        return PathLookup::kPathNotFound;
      }
    }
    p = end;
  }
  return Exists(out) ? PathLookup::kFound : PathLookup::kParentFound;
}

}  // namespace quorvane::host
