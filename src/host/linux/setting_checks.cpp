#include "host/linux/setting_checks.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/files/dos_path.h"
#include "host/line/utf8_decoder.h"

namespace quorvane::host {
namespace {

constexpr std::string_view kPrefix = "QUORVANE_";

// The door's settings after the prefix; a trailing '#' stands for one more
// character from `kWildcard`.
struct Setting {
  const char* name;
  const char* wildcard;
};
constexpr Setting kSettings[] = {
    {"COM#", "1234"},
    {"CHARSET", nullptr},
    {"CONSOLE", nullptr},
    {"CONSOLE_DIR", nullptr},
    {"DRIVE_#", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {"NODE", nullptr},
    {"RECORD", nullptr},
    {"RECORD_INPUT", nullptr},
};

// Not the door's, but handed down with it by the build's scripts and the
// test runner (the door's binary, its source tree): no slip of a sysop's.
constexpr const char* kNamesOfTheBuild[] = {"BINARY", "SOURCE_DIR"};

// The setting `name` spells, one concrete name per wildcard value.
bool Matches(const Setting& setting, std::string_view name) {
  const std::string_view pattern = setting.name;
  if (!setting.wildcard) return name == pattern;
  const std::string_view stem = pattern.substr(0, pattern.size() - 1);
  return name.size() == pattern.size() && name.substr(0, stem.size()) == stem &&
         std::strchr(setting.wildcard, name.back()) != nullptr;
}

// Edit distance, enough for names of a few dozen characters.
std::size_t Distance(std::string_view a, std::string_view b) {
  std::size_t row[64];
  if (b.size() >= std::size(row)) return b.size();
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t change = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({above + 1, row[j - 1] + 1, change});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// The door's setting nearest to `name` (a concrete name), for the warning.
std::string Nearest(std::string_view name, std::size_t& distance) {
  std::string best;
  distance = SIZE_MAX;
  for (const Setting& setting : kSettings) {
    std::string candidate = setting.name;
    const std::string_view letters = setting.wildcard ? setting.wildcard : "";
    for (std::size_t k = 0; k < (setting.wildcard ? letters.size() : 1); ++k) {
      if (setting.wildcard) candidate.back() = letters[k];
      const std::size_t d = Distance(Upper(name), candidate);
      if (d < distance) {
        distance = d;
        best = candidate;
      }
    }
  }
  return best;
}

// A name a slip away from one of the door's settings: one of the settings'
// stems, or a typing slip from a setting.
bool LooksLikeSetting(std::string_view name, std::size_t distance) {
  for (const char* stem : {"COM", "CHARSET", "CONSOLE", "DRIVE", "NODE", "RECORD"})
    if (strncasecmp(name.data(), stem, std::strlen(stem)) == 0) return true;
  return distance <= 2;
}

// One warning line, formatted.
template <typename... Values>
void Warn(const WarningSink& warn, const char* format, Values... values) {
  char line[8192];
  std::snprintf(line, sizeof(line), format, values...);
  warn(line);
}

}  // namespace

void WarnAboutVariables(const char* const* environ, const WarningSink& warn) {
  for (const char* const* entry = environ; entry && *entry; ++entry) {
    const std::string_view text = *entry;
    if (text.substr(0, kPrefix.size()) != kPrefix) continue;
    const std::string_view name = text.substr(kPrefix.size(), text.find('=') - kPrefix.size());
    bool known = false;
    for (const Setting& setting : kSettings) known |= Matches(setting, name);
    if (known) {
      if (name == "CONSOLE") {
        const std::string_view value = text.substr(text.find('=') + 1);
        if (strcasecmp(std::string(value).c_str(), "off") != 0 &&
            strcasecmp(std::string(value).c_str(), "on") != 0 && !value.empty())
          Warn(warn,
               "quorvane: QUORVANE_CONSOLE=%.*s is neither on nor off; the console "
               "stays on",
               static_cast<int>(value.size()), value.data());
      }
      if (name == "RECORD_INPUT") {
        const std::string_view value = text.substr(text.find('=') + 1);
        if (value != "1" && !value.empty())
          Warn(warn,
               "quorvane: QUORVANE_RECORD_INPUT=%.*s is not 1; the caller's keys are not "
               "recorded",
               static_cast<int>(value.size()), value.data());
      }
      continue;
    }
    bool ofTheBuild = false;
    for (const char* other : kNamesOfTheBuild) ofTheBuild |= name == other;
    if (ofTheBuild) continue;
    std::size_t distance = 0;
    const std::string nearest = Nearest(name, distance);
    if (!LooksLikeSetting(name, distance)) {
      Warn(warn,
           "quorvane: QUORVANE_%.*s is not a setting of the door and is ignored (its settings: "
           "man quorvane, ENVIRONMENT)",
           static_cast<int>(name.size()), name.data());
      continue;
    }
    const char* why = Upper(name) == nearest ? " (the letters are capitals)" : "";
    Warn(warn,
         "quorvane: QUORVANE_%.*s is not a setting of the door and is ignored (did you "
         "mean QUORVANE_%s%s?)",
         static_cast<int>(name.size()), name.data(), nearest.c_str(), why);
  }
}

void WarnAboutArguments(int argc, const char* const* argv, const WarningSink& warn) {
  for (int i = 1; i < argc; ++i) {
    if (strcasecmp(argv[i], "-L") != 0) continue;
    // The door reads its second argument as a nonstandard IRQ: "-L" is 0.
    Warn(warn, "quorvane: %s is not /L: a local logon is /L, with a slash; %s", argv[i],
         i == 1 ? "the configuration file comes first (quorvane CONFIG-FILE /L)"
                : "the door goes on with the drop file");
    return;
  }
}

void WarnAboutMenuEncoding(const Environment& environment, const WarningSink& warn) {
  char path[4096];
  if (MapDosPath("QUORVANE.MNU", &environment, path, sizeof(path)) != PathLookup::kFound) return;
  std::FILE* menu = std::fopen(path, "rb");
  if (!menu) return;
  // A menu is a few kilobytes; the first 64 KiB tell.
  static uint8_t bytes[65536];
  std::size_t size = std::fread(bytes, 1, sizeof(bytes), menu);
  std::fclose(menu);
  bool upperHalf = false;
  for (std::size_t i = 0; i < size && !upperHalf; ++i) upperHalf = bytes[i] >= 0x80;
  // A code page 437 name with a letter after its accent (Français, "\x87a")
  // is no UTF-8; a menu that is strict UTF-8 with such bytes was saved by a
  // Linux editor.
  if (size == sizeof(bytes))
    while (size > 0 && bytes[size - 1] >= 0x80) --size;  // a character cut by the read
  if (!upperHalf || !IsStrictUtf8(bytes, size)) return;
  Warn(warn,
       "quorvane: %s is in UTF-8, but the door reads code page 437: its names will "
       "show garbled; convert it with: iconv -f UTF-8 -t CP437 (see quorvane(1))",
       path);
}

}  // namespace quorvane::host
