/*
 * Fills the session from CHAIN.TXT by line position. ReadTextDropFile is given ReadLines, which
 * takes the fields it needs and skips the others, so a read or skip added or removed shifts every
 * later field. The time left has its own parser because it may carry a fraction.
 */
#include "door/door_session.h"
#include "door/dropfiles/drop_file_frame.h"
#include "door/dropfiles/drop_files.h"
#include "door/session_startup.h"
#include "pc/pc.h"
#include "runtime/number_text.h"

namespace quorvane {
namespace {

constexpr DropFileNames kChainTxt = {
    .reader = "ReadChainTxt",
    .lookedFor = "CHAIN.TXT",
    .opened = "CHAIN.TXT",
    .notFound = "CHAIN.TXT not found!",
    .openFailure = "CHAIN.TXT!",
    .readFailurePrefix = kReadingFromFile,
    .readFailure = "CHAIN.TXT!",
};

// Empty is refused, so a dot needs digits on both sides: "5." and ".50" both fail.
bool AllDigits(const uint8_t* bytes, int length) {
  if (length == 0) return false;
  for (int i = 0; i < length; ++i) {
    if (bytes[i] < '0' || bytes[i] > '9') return false;
  }
  return true;
}

// WWIV writes the seconds left with a fraction ("    3600.00"): digits, "."
// and digits are taken here as the whole seconds; any other token follows the
// number rule.
int32_t ReadSecondsLeft(FieldReader& reader) {
  uint8_t token[FieldReader::kMaxNumberToken];
  const int length = reader.ReadNumberToken(token);
  int32_t value = 0;
  // Without a dot the whole token is the number. "3600.00" ends at 4 and gives 3600; the fraction
  // is checked but dropped, not rounded.
  int end = length;
  for (int i = 0; i < length; ++i) {
    if (token[i] == '.') {
      end = i;
      break;
    }
  }
  if (end < length && !(AllDigits(token, end) && AllDigits(token + end + 1, length - end - 1))) {
    reader.Fail();
    return 0;
  }
  // Only an empty token gets here with end at 0; it counts as 0 seconds.
  if (end > 0 && !ParseNumberToken(token, end, value)) {
    reader.Fail();
    return 0;
  }
  reader.SkipLine();
  return value;
}

void ReadLines(FieldReader& reader, DoorSession& session) {
  reader.SkipLines(2);                                                  // 1-2
  session.userName = reader.ReadTextField();                            // 3
  reader.SkipLines(7);                                                  // 4-10
  session.securityLevel = ClampToInt16(ReadNumberLine(reader));         // 11
  reader.SkipLines(2);                                                  // 12-13
  session.ansiEnabled = reader.ReadTextField() == "1";                  // 14
  reader.SkipLine();                                                    // 15
  // Dividing before the clamp matters: 40000 seconds gives 666 minutes, where clamping first would
  // give 546. A part minute is dropped.
  session.minutesAllowed = ClampToInt16(ReadSecondsLeft(reader) / 60);  // 16
  reader.SkipLines(3);                                                  // 17-19
  session.baudRate = ReadNumberLine(reader);                            // 20
  session.comPort = static_cast<int16_t>(ReadNumberLine(reader));       // 21
}

}  // namespace

void ReadChainTxt(const DropFileParts& parts) {
  ReadTextDropFile(parts, kChainTxt, ReadLines);
}

}  // namespace quorvane
