// The door configuration file as the fuzz input, read by ReadConfiguration,
// with a valid drop file of every BBS type beside it so that a configuration
// that names one goes on into its reader.
#include <string>

#include "door/door.h"
#include "fuzz/reader_harness.h"

namespace {

// Every entry, the last included, ends in CR LF, so an empty string still takes up a line and
// keeps the later ones at their places.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// Builds a fixed 128-byte record addressed by offset, not by line, with spaces wherever nothing is
// set. Each replace puts in exactly as many characters as it takes out (" 2400" fills bytes 18 to
// 22), since a shorter or longer text would shift every later field. Bytes 23, 24, 109 and 110 get
// binary values, while 11 and 125 get characters.
std::string PcboardSys() {
  std::string record(128, ' ');
  record[11] = 'Y';
  record.replace(18, 5, " 2400");
  record[23] = 1;
  record[24] = 0;
  record.replace(84, 8, "JOHN DOE");
  record[109] = 45;
  record[110] = 0;
  record[125] = '1';
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string doorSys =
      Lines({"COM1:", "2400", "8", "1", "Y",  "Y", "Y", "Y", "1",  "JOHN DOE",
             "X",     "X",    "X", "X", "50", "1", "X", "X", "60", "GR"});
  static const std::string dorinfo = Lines({"BBS", "SYSOP", "NAME", "COM2", "9600 BAUD,N,8,1", "0",
                                            "JOHN", "DOE", "X", "1", "50", "45"});
  static const std::string callinfo = Lines({"JOHN DOE", "3", "X", "50", "45", "COLOR"});
  static const std::string sfdoors = Lines({"1", "JOHN DOE", "X", "X", "2400", "1", "45"});
  static const std::string chain =
      Lines({"1",  "JOHN", "JOHN DOE", "",  "", "",        "", "", "", "",
             "50", "",     "",         "1", "", "3600.00", "", "", "", "2400"});
  static const std::string tribbs = Lines({"1", "JOHN DOE", "X", "50", "X", "Y", "45"});
  static const std::string door32 =
      Lines({"0", "0", "38400", "BBS", "1", "JOHN DOE", "JD", "50", "45", "1", "1"});
  static const std::string pcboard = PcboardSys();
  static const std::string users(400, '\x0A');
  // Runs once per process, on the first input, after the strings above are built; later inputs
  // rely on these files still being there.
  static const bool written = [&] {
    using quorvane::fuzzing::WriteScratchFile;
    WriteScratchFile("DOOR.SYS", doorSys);
    WriteScratchFile("DORINFO1.DEF", dorinfo);
    WriteScratchFile("CALLINFO.BBS", callinfo);
    WriteScratchFile("SFDOORS.DAT", sfdoors);
    WriteScratchFile("CHAIN.TXT", chain);
    WriteScratchFile("TRIBBS.SYS", tribbs);
    WriteScratchFile("DOOR32.SYS", door32);
    WriteScratchFile("PCBOARD.SYS", pcboard);
    WriteScratchFile("USERS", users);
    return true;
  }();
  (void)written;
  // A view bounded by size, so zero bytes stay in and an empty input is an empty door.cfg.
  const std::string_view config(reinterpret_cast<const char*>(data), size);
  quorvane::fuzzing::RunReader(
      {{"door.cfg", config}},
      [](const quorvane::DropFileParts& parts) { parts.startup.ReadConfiguration(); },
      {"door.cfg"});
  return 0;
}
