#pragma once
// Texts the chat tests type and expect: rows padded to 80 columns and runs of
// letters without blanks.

#include <string>

namespace quorvane::testing {

inline std::string Padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

inline std::string Letters(int count, char first = 'a') {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>(first + i % 26));
  return text;
}

}  // namespace quorvane::testing
