#include "host/telnet_filter.h"

namespace quorvane::host {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;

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

std::size_t TelnetFilter::Opening(uint8_t* out) const {
  const uint8_t opening[kOpeningSize] = {
      kIac, kWill, kEcho,   kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead,
      kIac, kWill, kBinary, kIac, kDo,   kBinary};
  for (std::size_t i = 0; i < kOpeningSize; ++i) out[i] = opening[i];
  return kOpeningSize;
}

bool TelnetFilter::WeSupport(uint8_t option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

// The client echoing would double every key; go-ahead and binary it may do.
bool TelnetFilter::TheySupport(uint8_t option) {
  return option == kSuppressGoAhead || option == kBinary;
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
        } else {
          state_ = kData;  // NOP, GA, AYT, a stray SE and the like: nothing to do
        }
        break;
      case kOption:
        Negotiate(command_, byte);
        state_ = kData;
        break;
      case kSubnegotiation:
        if (byte == kIac) state_ = kSubnegotiationIac;
        break;
      case kSubnegotiationIac:
        state_ = byte == kSe ? kData : kSubnegotiation;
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
      break;
    case kDont:
      if (us_[option] == kYes) Reply(kWont, option);
      us_[option] = kNo;
      break;
    case kWill:  // the client offers to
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
      break;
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

std::size_t TelnetFilter::EscapeOutput(uint8_t byte, uint8_t out[2]) {
  out[0] = byte;
  if (byte != kIac) return 1;
  out[1] = kIac;
  return 2;
}

}  // namespace quorvane::host
