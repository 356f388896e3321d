/*
 * Settles one line's character set by moving state_ forward, and queues the bytes of both
 * directions meanwhile. Start sets the first state and deadline; Tick, HoldOutput, ProbeSent and
 * Input move it on until Decide fixes utf8_ and passes the held keystrokes to Ready. The door's
 * bytes wait in the heldOutput_ ring, the caller's go from heldInput_ to ready_, which Deliver
 * empties. Update recomputes plain_, the flag that lets the line bypass all this, so it has to
 * follow a change to anything plain_ depends on.
 */
#include "host/line/caller_charset.h"

#include <cstdio>
#include <cstring>

#include "host/line/cp437.h"

namespace quorvane::host {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint32_t kMaxColumn = 99999;  // an absurd report stays a number

// Terminal types that BBS terminal programs give: they draw code page 437.
constexpr const char* kBbsTerminalTypes[] = {"ANSI",    "ANSI-BBS", "PCANSI",       "PC-ANSI",
                                             "SCOANSI", "SYNCTERM", "CTERM",        "NETRUNNER",
                                             "MTELNET", "AVATAR",   "ANSI-256COLOR"};

// Folds only `a`, so `b` must already be upper case. The last comparison rejects a mere prefix:
// "ansi" against "ANSI-BBS" stops with `a` at its end and '-' left in `b`.
bool SameText(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char upper = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    if (upper != *b) return false;
  }
  return *a == *b;
}

bool BbsTerminalType(const char* type) {
  for (const char* known : kBbsTerminalTypes)
    if (SameText(type, known)) return true;
  return false;
}

}  // namespace

bool ParseCharsetSetting(const char* text, std::size_t size, CharsetSetting& setting) {
  const struct {
    const char* name;
    CharsetSetting setting;
  } kSettings[] = {
      {"utf8", CharsetSetting::kUtf8},
      {"cp437", CharsetSetting::kCp437},
      {"auto", CharsetSetting::kAuto},
  };
  // The door itself prints "UTF-8": a sysop types it back in any case, with
  // or without the hyphen.
  char folded[8];
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (text[i] == '-') continue;
    if (length == sizeof(folded)) return false;
    const char c = text[i];
    folded[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  for (const auto& known : kSettings) {
    // folded has no terminating zero, so the lengths are compared first: "UTF-8" arrives here as
    // the four bytes utf8. `setting` is left alone unless a name matches.
    if (std::strlen(known.name) == length && std::memcmp(known.name, folded, length) == 0) {
      setting = known.setting;
      return true;
    }
  }
  return false;
}

CallerCharset::CallerCharset(CharsetSetting setting, bool chosen)
    : setting_(setting), chosen_(chosen) {
  if (setting_ == CharsetSetting::kAuto) {
    // deadline_ is still 0 here, so Start has to run before Tick for the wait to last.
    state_ = State::kAwaitFirstByte;
    Update();
  } else {
    Decide(setting_ == CharsetSetting::kUtf8, chosen_ ? "setting" : nullptr);
  }
}

void CallerCharset::Start(int64_t nowMicros, const TelnetFilter* telnet) {
  if (setting_ != CharsetSetting::kAuto) return;
  // Only the pointer is kept: the filter must outlive the negotiation, where Tick and
  // AfterNegotiation read it.
  telnet_ = telnet;
  started_ = true;
  state_ = telnet ? State::kNegotiating : State::kAwaitFirstByte;
  deadline_ = nowMicros + (telnet ? kNegotiationMicros : kFirstByteMicros);
  Tick(nowMicros);
}

void CallerCharset::Decide(bool utf8, const char* reason) {
  utf8_ = utf8;
  state_ = State::kDecided;
  const char* name = utf8 ? "UTF-8" : "CP437";
  if (reason) {
    std::snprintf(description_, sizeof(description_), "%s (%s)", name, reason);
  } else {
    std::snprintf(description_, sizeof(description_), "%s", name);
  }
  announce_ = chosen_ || setting_ == CharsetSetting::kAuto;
  for (std::size_t i = 0; i < heldInputCount_; ++i) Ready(heldInput_[i]);
  heldInputCount_ = 0;
  Update();
}

void CallerCharset::AfterNegotiation(int64_t nowMicros) {
  char reason[80];
  // A character set named by the client outranks its terminal type; a refusal or some other set
  // falls through to the type.
  if (telnet_->charsetAnswer() == TelnetFilter::CharsetAnswer::kUtf8 ||
      telnet_->charsetAnswer() == TelnetFilter::CharsetAnswer::kCp437) {
    std::snprintf(reason, sizeof(reason), "told by telnet: CHARSET %s", telnet_->charsetName());
    Decide(telnet_->charsetAnswer() == TelnetFilter::CharsetAnswer::kUtf8, reason);
    return;
  }
  if (BbsTerminalType(telnet_->terminalType())) {
    std::snprintf(reason, sizeof(reason), "told by telnet: terminal type %s",
                  telnet_->terminalType());
    Decide(false, reason);
    return;
  }
  // The wait for the door starts anew: a negotiation that times out 500,000 microseconds after
  // Start leaves until 2,500,000. A byte held meanwhile is acted on at once.
  state_ = State::kAwaitFirstByte;
  deadline_ = nowMicros + kFirstByteMicros;
  if (firstByteSeen_) AfterFirstByte();
}

void CallerCharset::AfterFirstByte() {
  // Nothing leaves the ring before the choice, so its start still holds the door's very first
  // byte.
  if (heldOutput_[heldOutputStart_] == kEsc) {
    state_ = State::kProbeDue;
  } else {
    Decide(false, "no ANSI: not probed");
  }
}

bool CallerCharset::HoldOutput(uint8_t byte, int64_t nowMicros) {
  if (heldOutputCount_ == kHeldOutputSize) return false;
  // Wraps at the end: with start 16,000 and count 500 the byte lands at 16,500 - 16,384 = 116.
  heldOutput_[(heldOutputStart_ + heldOutputCount_) % kHeldOutputSize] = byte;
  ++heldOutputCount_;
  Update();
  if (!firstByteSeen_) {
    firstByteSeen_ = true;
    if (state_ == State::kAwaitFirstByte) AfterFirstByte();
  }
  Tick(nowMicros);
  return true;
}

// Two clocks run from the sending: for a probe at 1,000,000 the choice waits until 1,300,000, but
// a report is picked out of the input until 4,000,000, so a slow one does not reach the door as
// keys.
void CallerCharset::ProbeSent(int64_t nowMicros) {
  state_ = State::kProbing;
  deadline_ = nowMicros + kProbeMicros;
  watchReport_ = true;
  watchUntil_ = nowMicros + kLateReportMicros;
  Update();
}

// Needs at least one held byte, as the unsigned count would wrap below zero.
void CallerCharset::TakeHeld() {
  heldOutputStart_ = (heldOutputStart_ + 1) % kHeldOutputSize;
  if (--heldOutputCount_ == 0) {
    heldOutputStart_ = 0;
    Update();
  }
}

std::size_t CallerCharset::Encode(uint8_t byte, uint8_t out[3]) const {
  if (!utf8_) {
    out[0] = byte;
    return 1;
  }
  const Utf8Form& form = Cp437Utf8Form(byte);
  for (uint8_t i = 0; i < form.size; ++i) out[i] = form.bytes[i];
  return form.size;
}

std::size_t CallerCharset::InputRoom() const {
  // Room for a report that turns out to be keys, and for a broken sequence.
  constexpr std::size_t kReserve = sizeof(reportBytes_) + Utf8Decoder::kMaxOutput;
  const std::size_t used = state_ == State::kDecided ? readyCount_ : heldInputCount_;
  // Compared before subtracting, since the unsigned result would wrap. The reserve covers bytes in
  // reportBytes_, which neither count includes.
  return used + kReserve >= kHeldInputSize ? 0 : kHeldInputSize - used - kReserve;
}

// Runs each byte through the report_ states while watchReport_ is set. ESC [ 12 ; 2 R is swallowed
// and gives column 2; ESC O breaks off at the O, and both bytes go on as typed, in order.
void CallerCharset::Input(const uint8_t* bytes, std::size_t count, int64_t nowMicros) {
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t byte = bytes[i];
    if (!watchReport_) {
      TypedRaw(byte);
      continue;
    }
    // ESC [ row ; column R, any number of digits.
    const bool digit = byte >= '0' && byte <= '9';
    Report next = Report::kNone;
    switch (report_) {
      case Report::kNone:
        if (byte == kEsc) next = Report::kEsc;
        break;
      case Report::kEsc:
        if (byte == '[') next = Report::kCsi;
        break;
      case Report::kCsi:
      case Report::kRow:
        if (digit) next = Report::kRow;
        if (byte == ';') next = Report::kColumn;
        break;
      case Report::kColumn:
        if (digit) {
          next = Report::kColumn;
          reportColumn_ = reportColumn_ * 10 + static_cast<uint32_t>(byte - '0');
          // Capping after each digit keeps the next step at 999,999 or less, far from overflow.
          if (reportColumn_ > kMaxColumn) reportColumn_ = kMaxColumn;
        }
        break;
    }
    const bool end = byte == 'R' && report_ != Report::kNone && report_ != Report::kEsc;
    if (end) {
      // Emptying the buffer is what takes the report out: a later ReleaseReport finds nothing to
      // pass on. Once the choice stands, a late report is dropped without changing it.
      reportSize_ = 0;
      report_ = Report::kNone;
      watchReport_ = false;
      if (state_ == State::kProbing) {
        char reason[48];
        std::snprintf(reason, sizeof(reason), "probe: cursor at column %u",
                      static_cast<unsigned>(reportColumn_));
        Decide(reportColumn_ == 2, reason);
      }
      Update();
      continue;
    }
    if (next == Report::kNone) {
      // Not a report after all: what looked like one was typed, and this
      // byte may start one.
      ReleaseReport();
      if (byte == kEsc) {
        next = Report::kEsc;
      } else {
        TypedRaw(byte);
        continue;
      }
    }
    if (next == Report::kEsc) reportColumn_ = 0;
    if (reportSize_ == sizeof(reportBytes_)) {
      // Longer than any report a terminal sends: the caller typed it.
      ReleaseReport();
      TypedRaw(byte);
      continue;
    }
    reportBytes_[reportSize_++] = byte;
    report_ = next;
  }
  Tick(nowMicros);
}

void CallerCharset::ReleaseReport() {
  const std::size_t size = reportSize_;
  reportSize_ = 0;
  report_ = Report::kNone;
  for (std::size_t i = 0; i < size; ++i) TypedRaw(reportBytes_[i]);
}

void CallerCharset::TypedRaw(uint8_t byte) {
  if (state_ == State::kDecided) {
    Ready(byte);
  } else if (heldInputCount_ < kHeldInputSize) {
    heldInput_[heldInputCount_++] = byte;
  }
}

void CallerCharset::Ready(uint8_t byte) {
  // Push writes straight into ready_, so room for its largest output is made first by sliding the
  // undelivered bytes to the front; the two ranges may overlap, hence memmove.
  if (readyStart_ + readyCount_ + Utf8Decoder::kMaxOutput > sizeof(ready_)) {
    std::memmove(ready_, ready_ + readyStart_, readyCount_);
    readyStart_ = 0;
  }
  uint8_t* out = ready_ + readyStart_ + readyCount_;
  if (utf8_) {
    readyCount_ += decoder_.Push(byte, out);
  } else {
    out[0] = byte;
    ++readyCount_;
  }
  Update();
}

std::size_t CallerCharset::Deliver(uint8_t* bytes, std::size_t room) {
  const std::size_t count = readyCount_ < room ? readyCount_ : room;
  std::memcpy(bytes, ready_ + readyStart_, count);
  readyStart_ += count;
  readyCount_ -= count;
  if (readyCount_ == 0) {
    readyStart_ = 0;
    Update();
  }
  return count;
}

void CallerCharset::InputEnded() {
  decoder_.Reset();
  reportSize_ = 0;
  report_ = Report::kNone;
}

void CallerCharset::Tick(int64_t nowMicros) {
  switch (state_) {
    case State::kNegotiating:
      if ((telnet_->terminalTypeSettled() && telnet_->charsetSettled()) || nowMicros >= deadline_)
        AfterNegotiation(nowMicros);
      break;
    case State::kAwaitFirstByte:
      if (nowMicros >= deadline_) Decide(false, "no ANSI: the door sent nothing");
      break;
    case State::kProbing:
      if (nowMicros >= deadline_) {
        char reason[48];
        std::snprintf(reason, sizeof(reason), "probe: no answer within %d ms",
                      static_cast<int>(kProbeMicros / 1000));
        Decide(false, reason);
      }
      break;
    case State::kProbeDue:
    case State::kDecided:
      break;
  }
  // Comes after the switch so that a choice made just now counts. Bytes of a report still
  // unfinished by then are passed on as keys.
  if (watchReport_ && state_ == State::kDecided && nowMicros >= watchUntil_) {
    watchReport_ = false;
    ReleaseReport();
    Update();
  }
}

void CallerCharset::Conclude() {
  // Deciding first moves heldInput_ to ready_, so the bytes of an unfinished report follow in the
  // order they were typed.
  if (state_ != State::kDecided) Decide(false, "the line closed before the choice");
  watchReport_ = false;
  ReleaseReport();
  Update();
}

// With no report bytes held, the end of the watch sets no deadline: there is nothing to release,
// and the next Tick can clear it.
int64_t CallerCharset::nextDeadline() const {
  int64_t next = INT64_MAX;
  if (started_ && (state_ == State::kNegotiating || state_ == State::kAwaitFirstByte ||
                   state_ == State::kProbing))
    next = deadline_;
  // Bytes that may be the start of a late report wait for it only so long.
  if (watchReport_ && reportSize_ > 0 && watchUntil_ < next) next = watchUntil_;
  return next;
}

bool CallerCharset::TakeAnnouncement() {
  const bool announce = announce_;
  announce_ = false;
  return announce;
}

void CallerCharset::Update() {
  // A UTF-8 line is never plain, and a probed code page 437 line becomes so only once the watch
  // for its report is over.
  plain_ = state_ == State::kDecided && !utf8_ && heldOutputCount_ == 0 && readyCount_ == 0 &&
           !watchReport_;
}

}  // namespace quorvane::host
