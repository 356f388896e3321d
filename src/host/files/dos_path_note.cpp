/*
 * Builds the wording of a message about a DOS path: how it is spelt on this machine and which
 * drive setting led there. HostSpelling shortens the path until MapDosPath finds the front part,
 * then adds the remaining names converted from code page 437 to UTF-8. DescribeDosPathLookup puts
 * the current directory before a relative spelling, explains the drive variable and maps the whole
 * path once more to choose between its two sentences.
 */
#include "host/files/dos_path_note.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/files/dos_path.h"
#include "host/line/cp437.h"

namespace quorvane::host {
namespace {

constexpr std::size_t kPathSize = 4096;

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool HasDrive(const char* path) {
  return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':';
}

// The current directory, ending in "/".
void CurrentDirectory(char* out, std::size_t outSize) {
  // One byte is held back from getcwd so that the slash added below still fits.
  if (!::getcwd(out, outSize - 1)) {
    std::snprintf(out, outSize, "./");
    return;
  }
  const std::size_t length = std::strlen(out);
  if (length == 0 || out[length - 1] != '/') std::strcat(out, "/");
}

}  // namespace

void HostSpelling(const char* dosPath, const Environment* environment, char* out,
                  std::size_t outSize) {
  if (outSize == 0) return;
  out[0] = 0;
  // The longest leading part that maps to something on disk, then the rest
  // as written.
  char prefix[kPathSize];
  char mapped[kPathSize];
  std::size_t kept = 0;
  const std::size_t length = std::strlen(dosPath);
  if (length >= sizeof(prefix)) {
    std::snprintf(out, outSize, "%s", dosPath);
    return;
  }
  // Tries the whole path first, then each shorter part that ends before a separator. With
  // C:\BBS\NEW\A.TXT and only C:\BBS on disk, the third try succeeds, `kept` becomes 6 and
  // \NEW\A.TXT is left to be added as written.
  for (std::size_t end = length;; --end) {
    const bool boundary = end == length || IsSeparator(dosPath[end]);
    if (boundary && end > 0) {
      std::memcpy(prefix, dosPath, end);
      prefix[end] = 0;
      if (MapDosPath(prefix, environment, mapped, sizeof(mapped)) == PathLookup::kFound) {
        kept = end;
        break;
      }
    }
    if (end == 0) {
      // Nothing of it exists: the drive's directory (or none) and the names.
      if (HasDrive(dosPath)) {
        std::memcpy(prefix, dosPath, 2);
        prefix[2] = 0;
        // The result is ignored because only the text of the drive's directory is wanted, whether
        // or not it exists.
        MapDosPath(prefix, environment, mapped, sizeof(mapped));
        kept = 2;
      } else {
        // Failed tries may have left their own text in `mapped`.
        mapped[0] = 0;
      }
      break;
    }
  }
  std::size_t used = std::strlen(mapped);
  std::snprintf(out, outSize, "%s", mapped);
  for (const char* p = dosPath + kept; *p; ++p) {
    // The drive's directory already ends in "/" and the rest may start with one.
    if (IsSeparator(*p) && used > 0 && out[used - 1] == '/') continue;
    const Utf8Form& form = Cp437Utf8Form(static_cast<uint8_t>(IsSeparator(*p) ? '/' : *p));
    // Stops before a glyph that would not fit whole together with the closing zero, so no UTF-8
    // sequence is cut in half.
    if (used + form.size >= outSize) break;
    std::memcpy(out + used, form.bytes, form.size);
    used += form.size;
  }
  out[used] = 0;
}

void DescribeDosPathLookup(const char* dosPath, const Environment* environment, char* out,
                           std::size_t outSize) {
  char spelt[kPathSize];
  HostSpelling(dosPath, environment, spelt, sizeof(spelt));
  char where[kPathSize + 1];
  where[0] = 0;
  if (spelt[0] != '/') CurrentDirectory(where, sizeof(where));
  char setting[kPathSize + 200];
  if (HasDrive(dosPath)) {
    const char letter = static_cast<char>(dosPath[0] & ~0x20);
    char variable[] = "QUORVANE_DRIVE_X";
    // sizeof counts the closing zero, so minus 2 is the index of the final X.
    variable[sizeof(variable) - 2] = letter;
    // MapDosPath reads just the capital spelling; this one is looked up for the hint alone.
    char small[] = "QUORVANE_DRIVE_x";
    small[sizeof(small) - 2] = static_cast<char>(letter | 0x20);
    const char* root = environment ? environment->Get(variable) : nullptr;
    const char* smallRoot = environment ? environment->Get(small) : nullptr;
    if (!root || !*root) {
      std::snprintf(setting, sizeof(setting), " (%c: is /, as %s is not set%s%s%s)", letter,
                    variable, smallRoot ? "; " : "", smallRoot ? small : "",
                    smallRoot ? " is, but a drive's letter is a capital" : "");
    } else if (root[0] != '/') {
      std::snprintf(setting, sizeof(setting),
                    " (%c: is %s=%s, a relative path: taken from the current directory)", letter,
                    variable, root);
    } else {
      std::snprintf(setting, sizeof(setting), " (%c: is %s=%s)", letter, variable, root);
    }
  } else if (IsSeparator(dosPath[0])) {
    std::snprintf(setting, sizeof(setting), "%s",
                  dosPath[0] == '\\' ? " (no drive letter: from /)" : "");
  } else {
    std::snprintf(setting, sizeof(setting), " (from the current directory)");
  }
  // Three bytes are the most that a code page 437 glyph takes in UTF-8.
  char typed[kPathSize * 3];
  Cp437ToUtf8(reinterpret_cast<const uint8_t*>(dosPath), std::strlen(dosPath), typed,
              sizeof(typed));
  // A file that is there but could not be opened is named, not looked for.
  char mapped[kPathSize];
  const bool there = MapDosPath(dosPath, environment, mapped, sizeof(mapped)) == PathLookup::kFound;
  if (there) {
    std::snprintf(out, outSize, "%s is %s%s on this machine%s", typed, where, spelt, setting);
  } else {
    std::snprintf(out, outSize, "%s was looked for at %s%s, in any letter case%s", typed, where,
                  spelt, setting);
  }
}

}  // namespace quorvane::host
