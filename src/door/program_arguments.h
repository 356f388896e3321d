#pragma once
// The command line as DOS hands it over.

#include "runtime/short_string.h"

namespace quorvane {

// The command line as DOS hands it over: ParamCount and ParamStr(1..).
struct ProgramArguments {
  static constexpr int kMax = 8;
  int count = 0;
  ShortString values[kMax];
  // 1-based, as ParamStr; empty past the end.
  const ShortString& operator[](int index) const {
    static const ShortString kEmpty;
    return index >= 1 && index <= count ? values[index - 1] : kEmpty;
  }
  static ProgramArguments From(int argc, const char* const* argv);
};

}  // namespace quorvane
