#include "door/program_arguments.h"

#include "pc/host_text.h"

namespace quorvane {

ProgramArguments ProgramArguments::From(int argc, const char* const* argv) {
  ProgramArguments arguments;
  for (int i = 1; i < argc && arguments.count < kMax; ++i) {
    // The PC's command line is code page 437: what the sysop typed in UTF-8
    // is held as its characters (the DOS layer finds a file by either
    // spelling), so messages show it as typed. Text without such a form keeps
    // its bytes.
    char typed[ShortString::kCapacity + 1];
    const bool held = pc::TextFromHost(argv[i], typed, sizeof(typed));
    arguments.values[arguments.count++] = ShortString(held ? typed : argv[i]);
  }
  return arguments;
}

}  // namespace quorvane
