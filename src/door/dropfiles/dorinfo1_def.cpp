/*
 * Fills the session from DORINFO1.DEF or from another node's file of the same layout. A node named
 * in the environment setting decides alone, with no fallback to DORINFO1.DEF. Without the setting,
 * DORINFO1.DEF is tried first, and only when it is absent is the directory searched for the files
 * of nodes 2 to 36. Whichever file is chosen, its names go to the shared frame together with the
 * same ReadLines.
 */
#include <cstring>

#include "door/door_session.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "pc/pc.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

constexpr DropFileNames kDorinfo1Def = {
    .reader = "ReadDorinfo1Def",
    .lookedFor = "dorinfo1.def",
    .opened = "dorinfo1.def",
    .notFound = "DORINFO1.DEF not found!",
    .openFailure = "DORINFO1.DEF!",
    .readFailurePrefix = kReadingFromFile,
    .readFailure = "DORINFO1.DEF",
};

// BBSes that run several nodes from one setup name the file by the node:
// DORINFO1.DEF to DORINFO9.DEF, DORINFO0.DEF for node 10, then letters.
constexpr char kNodeCharacters[] = "1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The terminating NUL is not a node, so 37 bytes give 36 nodes; node n has the character at index
// n - 1.
constexpr int kNodes = sizeof(kNodeCharacters) - 1;
constexpr const char* kNodeSetting = "QUORVANE_NODE";

// The names and messages of one node's file, as for DORINFO1.DEF.
class NodeFileNames {
 public:
  explicit NodeFileNames(char node) {
    // Setting bit 20h lower-cases a letter and leaves a digit alone: 'A' (41h) becomes 'a' (61h),
    // while '2' (32h) already has the bit.
    Fill(lookedFor_, "dorinfo1.def", node | 0x20);
    Fill(notFound_, "DORINFO1.DEF not found!", node);
    Fill(openFailure_, "DORINFO1.DEF!", node);
    Fill(readFailure_, "DORINFO1.DEF", node);
    names_ = kDorinfo1Def;
    names_.lookedFor = names_.opened = lookedFor_;
    names_.notFound = notFound_;
    names_.openFailure = openFailure_;
    names_.readFailure = readFailure_;
  }
  const DropFileNames& names() const { return names_; }
  const char* fileName() const { return readFailure_; }

 private:
  static constexpr int kNodeAt = 7;  // the "1" of DORINFO1
  // N is deduced from both arrays, so a buffer whose size differs from its pattern, NUL included,
  // does not compile.
  template <std::size_t N>
  static void Fill(char (&out)[N], const char (&pattern)[N], int node) {
    std::memcpy(out, pattern, N);
    out[kNodeAt] = static_cast<char>(node);
  }

  char lookedFor_[13];
  char notFound_[24];
  char openFailure_[14];
  char readFailure_[13];
  // Points into the arrays above, so it is valid only while this object lives, and a copied object
  // would still point into the original.
  DropFileNames names_;
};

void ReadLines(FieldReader& reader, DoorSession& session) {
  reader.SkipLines(3);                                   // 1-3
  session.comPort = PortDigit(reader.ReadTextField());   // 4: "COM1"
  session.baudRate = ReadNumberLine(reader);             // 5: "9600 BAUD,N,8,1"
  reader.SkipLine();                                     // 6
  const ShortString firstName = reader.ReadTextField();  // 7
  const ShortString lastName = reader.ReadTextField();   // 8
  session.userName = firstName + " " + lastName;
  reader.SkipLine();                                              // 9
  session.ansiEnabled = reader.ReadTextField() == "1";            // 10
  session.securityLevel = ClampToInt16(ReadNumberLine(reader));   // 11
  session.minutesAllowed = ClampToInt16(ReadNumberLine(reader));  // 12
}

// The node the sysop names, 1..36; 0 for a value that names none.
int NodeOfSetting(const char* value) {
  int node = 0;
  for (const char* c = value; *c; ++c) {
    // Testing the size before each further digit keeps the number from overflowing: "3600" reaches
    // 360 and is turned away at its last digit. Empty text falls through to 0.
    if (*c < '0' || *c > '9' || node > kNodes) return 0;
    node = node * 10 + (*c - '0');
  }
  return node <= kNodes ? node : 0;
}

// DORINFO1.DEF is not there: the one node file the directory holds is this
// node's; of several, the sysop must say which.
void ReadTheOnlyNodeFile(const DropFileParts& parts) {
  int found[kNodes];
  int count = 0;
  // Starts at 2 because the caller has just found node 1's file missing.
  for (int node = 2; node <= kNodes; ++node) {
    const NodeFileNames candidate(kNodeCharacters[node - 1]);
    if (FileExists(parts, parts.session.dropFileDir + candidate.names().lookedFor))
      found[count++] = node;
  }
  // Does not return, so found[0] is set whenever the lines below use it.
  if (count == 0) FailNotFound(parts, kDorinfo1Def);
  if (count == 1) {
    // The temporary lives until the call ends, which keeps the name pointers valid throughout the
    // read.
    ReadTextDropFile(parts, NodeFileNames(kNodeCharacters[found[0] - 1]).names(), ReadLines);
    return;
  }
  ShortString message = ShortString("\xFE ERROR: ") + UpperCase(parts.session.dropFileDir) +
                        kDorinfo1Def.notFound + " The directory holds ";
  for (int i = 0; i < count; ++i) {
    if (i > 0) message += ", ";
    message += NodeFileNames(kNodeCharacters[found[i] - 1]).fileName();
  }
  // The search runs upwards, so the example shows the lowest node found.
  message += ShortString(": name the node, as in ") + kNodeSetting + "=" + DecimalText(found[0]);
  parts.startup.FailStartup(message);
}

}  // namespace

void ReadDorinfo1Def(const DropFileParts& parts) {
  if (const char* setting = parts.pc.process().GetEnvironment(kNodeSetting)) {
    const int node = NodeOfSetting(setting);
    // FailStartup does not return; going on with node 0 would index the characters at -1.
    if (node == 0)
      parts.startup.FailStartup(ShortString("\xFE ERROR: ") + kNodeSetting + "=" + setting +
                                " names no node (1 to 36)!");
    ReadTextDropFile(parts, NodeFileNames(kNodeCharacters[node - 1]).names(), ReadLines);
    return;
  }
  if (!ReadTextDropFileIfPresent(parts, kDorinfo1Def, ReadLines)) ReadTheOnlyNodeFile(parts);
}

}  // namespace quorvane
