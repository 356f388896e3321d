#include "host/line/telnet_filter.h"

#include <initializer_list>

namespace quorvane::host {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

// Subnegotiation kinds.
constexpr uint8_t kIs = 0;  // TERMINAL-TYPE
constexpr uint8_t kSend = 1;
constexpr uint8_t kRequest = 1;  // CHARSET
constexpr uint8_t kAccepted = 2;
constexpr uint8_t kRejected = 3;

// Most preferred first: a terminal that takes UTF-8 gets it.
constexpr uint8_t kOurCharsets[] = {';', 'U', 'T', 'F', '-', '8', ';',
                                    'I', 'B', 'M', '4', '3', '7'};

uint8_t Upper(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

bool SameName(const uint8_t* name, std::size_t size, const char* known) {
  std::size_t i = 0;
  for (; i < size && known[i]; ++i)
    if (Upper(name[i]) != static_cast<uint8_t>(known[i])) return false;
  return i == size && known[i] == 0;
}

TelnetFilter::CharsetAnswer CharsetOf(const uint8_t* name, std::size_t size) {
  if (SameName(name, size, "UTF-8") || SameName(name, size, "UTF8"))
    return TelnetFilter::CharsetAnswer::kUtf8;
  for (const char* cp437 : {"IBM437", "CP437", "IBM-437", "437", "CSPC8CODEPAGE437"})
    if (SameName(name, size, cp437)) return TelnetFilter::CharsetAnswer::kCp437;
  return TelnetFilter::CharsetAnswer::kOther;
}

// A name as text: printable ASCII only, cut at kMaxNameSize.
void CopyName(const uint8_t* name, std::size_t size, char* out) {
  std::size_t used = 0;
  for (std::size_t i = 0; i < size && used < TelnetFilter::kMaxNameSize; ++i)
    if (name[i] >= 0x20 && name[i] < 0x7F) out[used++] = static_cast<char>(name[i]);
  out[used] = 0;
}

}  // namespace

TelnetFilter::TelnetFilter() {
  for (int option = 0; option < 256; ++option) {
    us_[option] = kNo;
    them_[option] = kNo;
  }
  // Offered in Opening(), so a plain yes from the client needs no reply.
  us_[kEcho] = kWantYes;
  us_[kSuppressGoAhead] = kWantYes;
  us_[kBinary] = kWantYes;
  them_[kSuppressGoAhead] = kWantYes;
  them_[kBinary] = kWantYes;
}

void TelnetFilter::AskCharset() {
  askCharset_ = true;
  them_[kTerminalType] = kWantYes;
  us_[kCharset] = kWantYes;
}

std::size_t TelnetFilter::Opening(uint8_t* out) const {
  const uint8_t opening[kMaxOpeningSize] = {
      kIac, kWill, kEcho,   kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead,
      kIac, kWill, kBinary, kIac, kDo,   kBinary,          kIac, kDo, kTerminalType,
      kIac, kWill, kCharset};
  const std::size_t size = askCharset_ ? kMaxOpeningSize : kOpeningSize;
  for (std::size_t i = 0; i < size; ++i) out[i] = opening[i];
  return size;
}

bool TelnetFilter::WeSupport(uint8_t option) const {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary ||
         (askCharset_ && option == kCharset);
}

// The client echoing would double every key; go-ahead and binary it may do.
bool TelnetFilter::TheySupport(uint8_t option) const {
  return option == kSuppressGoAhead || option == kBinary ||
         (askCharset_ && (option == kTerminalType || option == kCharset));
}

std::size_t TelnetFilter::Input(const uint8_t* in, std::size_t count, uint8_t* data) {
  std::size_t produced = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t byte = in[i];
    switch (state_) {
      case kData:
        if (byte == kIac) {
          state_ = kCommand;
        } else if (Data(byte)) {
          data[produced++] = byte;
        }
        break;
      case kCommand:
        if (byte == kIac) {
          state_ = kData;
          if (Data(byte)) data[produced++] = byte;
        } else if (byte >= kWill) {
          command_ = byte;
          state_ = kOption;
        } else if (byte == kSb) {
          state_ = kSubnegotiation;
          subnegotiationSize_ = 0;
          subnegotiationCut_ = false;
        } else {
          state_ = kData;  // NOP, GA, AYT, a stray SE and the like: nothing to do
        }
        break;
      case kOption:
        Negotiate(command_, byte);
        state_ = kData;
        break;
      case kSubnegotiation:
        if (byte == kIac) {
          state_ = kSubnegotiationIac;
        } else if (subnegotiationSize_ < kMaxSubnegotiation) {
          subnegotiation_[subnegotiationSize_++] = byte;
        } else {
          subnegotiationCut_ = true;
        }
        break;
      case kSubnegotiationIac:
        if (byte == kSe) {
          state_ = kData;
          Subnegotiation();
          break;
        }
        state_ = kSubnegotiation;
        if (byte != kIac) break;
        if (subnegotiationSize_ < kMaxSubnegotiation) {
          subnegotiation_[subnegotiationSize_++] = byte;
        } else {
          subnegotiationCut_ = true;
        }
        break;
    }
  }
  return produced;
}

bool TelnetFilter::Data(uint8_t byte) {
  const bool drop = afterCr_ && (byte == kLf || byte == kNul);
  afterCr_ = byte == kCr;
  return !drop;
}

// One row per request, as in RFC 1143 without the queue bits: a request that
// confirms the current state gets no answer, so two ends never loop.
void TelnetFilter::Negotiate(uint8_t command, uint8_t option) {
  switch (command) {
    case kDo:  // the client asks us to
      if (us_[option] == kNo) {
        if (WeSupport(option)) {
          us_[option] = kYes;
          Reply(kWill, option);
        } else {
          Reply(kWont, option);
        }
      } else {
        us_[option] = kYes;
      }
      // One request, ever: a client that answers DO again is not asked again.
      if (us_[option] == kYes && option == kCharset && !requestSent_ &&
          charsetAnswer_ == CharsetAnswer::kNone) {
        requestSent_ = true;
        ReplySubnegotiation(kCharset, kRequest, kOurCharsets, sizeof(kOurCharsets));
      }
      break;
    case kDont:
      if (us_[option] == kYes) Reply(kWont, option);
      us_[option] = kNo;
      break;
    case kWill: {  // the client offers to
      const bool wasOn = them_[option] == kYes;
      if (them_[option] == kNo) {
        if (TheySupport(option)) {
          them_[option] = kYes;
          Reply(kDo, option);
        } else {
          Reply(kDont, option);
        }
      } else {
        them_[option] = kYes;
      }
      // Asked once, when the option first comes on: a repeated WILL asks nothing.
      if (!wasOn && them_[option] == kYes && option == kTerminalType && !terminalType_[0]) {
        const uint8_t send = kSend;
        ReplySubnegotiation(kTerminalType, send, nullptr, 0);
      }
      break;
    }
    case kWont:
      if (them_[option] == kYes) Reply(kDont, option);
      them_[option] = kNo;
      break;
    default:
      break;
  }
}

void TelnetFilter::Reply(uint8_t command, uint8_t option) {
  if (replySize_ + 3 > kMaxReplies) return;
  replies_[replySize_++] = kIac;
  replies_[replySize_++] = command;
  replies_[replySize_++] = option;
}

void TelnetFilter::ReplySubnegotiation(uint8_t option, uint8_t kind, const uint8_t* name,
                                       std::size_t size) {
  // Names are printable ASCII, so nothing in them needs doubling.
  if (replySize_ + 6 + size > kMaxReplies) return;
  const uint8_t head[4] = {kIac, kSb, option, kind};
  for (const uint8_t byte : head) replies_[replySize_++] = byte;
  for (std::size_t i = 0; i < size; ++i) replies_[replySize_++] = name[i];
  replies_[replySize_++] = kIac;
  replies_[replySize_++] = kSe;
}

void TelnetFilter::SetCharsetAnswer(CharsetAnswer answer, const uint8_t* name, std::size_t size) {
  charsetAnswer_ = answer;
  CopyName(name, size, charsetName_);
}

// Only what was asked for is read; anything else, or a message cut short by
// the buffer, is passed over.
void TelnetFilter::Subnegotiation() {
  if (!askCharset_ || subnegotiationCut_ || subnegotiationSize_ < 2) return;
  const uint8_t option = subnegotiation_[0];
  const uint8_t kind = subnegotiation_[1];
  const uint8_t* rest = subnegotiation_ + 2;
  const std::size_t restSize = subnegotiationSize_ - 2;
  if (option == kTerminalType && kind == kIs) {
    if (!terminalType_[0] && them_[kTerminalType] == kYes) {
      CopyName(rest, restSize, terminalType_);
      if (!terminalType_[0]) CopyName(reinterpret_cast<const uint8_t*>("?"), 1, terminalType_);
    }
    return;
  }
  if (option != kCharset) return;
  if (kind == kRequest) {
    CharsetRequest(rest, restSize);
    return;
  }
  // An answer to our one request; anything unasked for is passed over.
  if (!requestSent_ || charsetAnswer_ != CharsetAnswer::kNone) return;
  if (kind == kAccepted) {
    const CharsetAnswer answer = CharsetOf(rest, restSize);
    SetCharsetAnswer(answer, rest, restSize);
  } else if (kind == kRejected) {
    SetCharsetAnswer(CharsetAnswer::kRejected, nullptr, 0);
  }
}

// The client asks for one of its list. Ours, once sent, wins (RFC 2066 lets
// the server's request stand), and once a set is chosen it stays: a later
// request is rejected.
void TelnetFilter::CharsetRequest(const uint8_t* list, std::size_t size) {
  if (them_[kCharset] != kYes && us_[kCharset] != kYes) return;
  if (requestSent_ && charsetAnswer_ == CharsetAnswer::kNone) return;
  constexpr uint8_t kTtable[] = {'[', 'T', 'T', 'A', 'B', 'L', 'E', ']'};
  if (size > sizeof(kTtable) + 1 && SameName(list, sizeof(kTtable), "[TTABLE]")) {
    list += sizeof(kTtable) + 1;  // and the version byte
    size -= sizeof(kTtable) + 1;
  }
  if (charsetAnswer_ == CharsetAnswer::kNone && size > 1) {
    const uint8_t separator = list[0];
    const uint8_t* chosen = nullptr;
    std::size_t chosenSize = 0;
    CharsetAnswer chosenAnswer = CharsetAnswer::kNone;
    std::size_t start = 1;
    for (std::size_t i = 1; i <= size; ++i) {
      if (i < size && list[i] != separator) continue;
      const CharsetAnswer answer = CharsetOf(list + start, i - start);
      // UTF-8 before code page 437, whatever the client's order.
      if (answer == CharsetAnswer::kUtf8 ||
          (answer == CharsetAnswer::kCp437 && chosenAnswer == CharsetAnswer::kNone)) {
        chosen = list + start;
        chosenSize = i - start;
        chosenAnswer = answer;
      }
      start = i + 1;
    }
    if (chosen) {
      SetCharsetAnswer(chosenAnswer, chosen, chosenSize);
      ReplySubnegotiation(kCharset, kAccepted, chosen, chosenSize);
      return;
    }
    SetCharsetAnswer(CharsetAnswer::kRejected, nullptr, 0);
  }
  ReplySubnegotiation(kCharset, kRejected, nullptr, 0);
}

std::size_t TelnetFilter::EscapeOutput(uint8_t byte, uint8_t out[2]) {
  out[0] = byte;
  if (byte != kIac) return 1;
  out[1] = kIac;
  return 2;
}

}  // namespace quorvane::host
