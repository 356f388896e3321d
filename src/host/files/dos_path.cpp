#include "host/files/dos_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "host/line/cp437.h"

namespace quorvane::host {
namespace {

constexpr std::size_t kMaxName = 255;

bool Exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

bool IsDirectory(const char* path) {
  struct stat st;
  return ::stat(path[0] ? path : ".", &st) == 0 && S_ISDIR(st.st_mode);
}

// Looks for `name` in directory `dir` without regard to letter case; on a
// match writes the name as it is on disk into `found`.
bool FindCaseInsensitive(const char* dir, const char* name, char* found) {
  DIR* d = ::opendir(dir[0] ? dir : ".");
  if (!d) return false;
  bool matched = false;
  while (dirent* entry = ::readdir(d)) {
    if (::strcasecmp(entry->d_name, name) == 0 && std::strlen(entry->d_name) <= kMaxName) {
      std::strcpy(found, entry->d_name);
      matched = true;
      break;
    }
  }
  ::closedir(d);
  return matched;
}

// `name` with its upper-half bytes as their glyphs in UTF-8: how a name the PC
// holds in code page 437 is spelt on a Linux disk. False when it has no such
// byte or that spelling is too long for a name.
bool Utf8SpellingOf(const char* name, char* spelt) {
  std::size_t used = 0;
  bool upperHalf = false;
  for (const char* p = name; *p; ++p) {
    const auto byte = static_cast<uint8_t>(*p);
    const Utf8Form& form = Cp437Utf8Form(byte);
    upperHalf |= byte >= 0x80;
    if (used + form.size > kMaxName) return false;
    std::memcpy(spelt + used, form.bytes, form.size);
    used += form.size;
  }
  spelt[used] = 0;
  return upperHalf;
}

// `name` in `dir` (empty or ending in a separator): as written when it is
// there, otherwise in any letter case; the name on disk goes into `found`.
bool FindName(const char* dir, const char* name, char* found) {
  char path[4096 + kMaxName + 1];
  std::snprintf(path, sizeof(path), "%s%s", dir, name);
  if (Exists(path)) {
    std::strcpy(found, name);
    return true;
  }
  return FindCaseInsensitive(dir, name, found);
}

// The host path under construction, refusing to overflow its buffer.
class PathBuilder {
 public:
  PathBuilder(char* out, std::size_t size) : out_(out), size_(size) { out_[0] = 0; }
  bool Append(const char* text, std::size_t count) {
    if (length_ + count + 1 > size_) return false;
    std::memcpy(out_ + length_, text, count);
    length_ += count;
    out_[length_] = 0;
    return true;
  }
  std::size_t length() const { return length_; }
  char last() const { return length_ ? out_[length_ - 1] : 0; }
  void Cut(std::size_t length) {
    length_ = length;
    out_[length_] = 0;
  }
  const char* text() const { return out_; }

 private:
  char* out_;
  std::size_t size_;
  std::size_t length_ = 0;
};

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

PathLookup MapDosPath(const char* dosPath, const Environment* environment, char* out,
                      std::size_t outSize) {
  if (outSize == 0) return PathLookup::kPathNotFound;
  PathBuilder path(out, outSize);

  const char* p = dosPath;
  if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
    char variable[] = "QUORVANE_DRIVE_X";
    variable[sizeof(variable) - 2] = static_cast<char>(p[0] & ~0x20);
    const char* root = environment ? environment->Get(variable) : nullptr;
    if (!root || !*root) root = "/";
    if (!path.Append(root, std::strlen(root))) return PathLookup::kPathNotFound;
    p += 2;
    // The drive's root and the path's first separator are one separator.
    if (path.last() == '/' && IsSeparator(*p)) ++p;
    if (!IsSeparator(*p) && path.last() != '/' && !path.Append("/", 1))
      return PathLookup::kPathNotFound;
  }

  // Each separator stays one (a doubled one is an empty name, which the host
  // takes as it is); each name is looked up without regard to case.
  while (*p) {
    if (IsSeparator(*p)) {
      if (!path.Append("/", 1)) return PathLookup::kPathNotFound;
      ++p;
      continue;
    }
    const char* end = p;
    while (*end && !IsSeparator(*end)) ++end;
    const std::size_t nameLength = static_cast<std::size_t>(end - p);
    const bool last = *end == 0;
    if (nameLength > kMaxName) return PathLookup::kPathNotFound;
    char name[kMaxName + 1];
    std::memcpy(name, p, nameLength);
    name[nameLength] = 0;

    const std::size_t dirLength = path.length();
    if (!path.Append(name, nameLength)) return PathLookup::kPathNotFound;
    const bool isDot = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
    if (!isDot && !Exists(path.text())) {
      // Not there as written: look for it in any letter case, then as a name
      // in code page 437 (a DOS tree, the command line) is spelt on disk.
      char dir[4096];
      if (dirLength >= sizeof(dir)) return PathLookup::kPathNotFound;
      std::memcpy(dir, path.text(), dirLength);
      dir[dirLength] = 0;
      char found[kMaxName + 1];
      char spelt[kMaxName + 1];
      if (FindCaseInsensitive(dir, name, found) ||
          (Utf8SpellingOf(name, spelt) && FindName(dir, spelt, found))) {
        path.Cut(dirLength);
        if (!path.Append(found, std::strlen(found))) return PathLookup::kPathNotFound;
      } else {
        return last && IsDirectory(dir) ? PathLookup::kParentFound : PathLookup::kPathNotFound;
      }
    }
    p = end;
  }
  return Exists(path.text()) ? PathLookup::kFound : PathLookup::kParentFound;
}

}  // namespace quorvane::host
