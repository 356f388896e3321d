#pragma once
// Telnet on a caller's socket, as bytes in and bytes out: the door offers to
// echo, to suppress go-ahead and to send binary, and asks the client for
// suppressed go-ahead and binary. Commands and subnegotiations are taken out
// of the input (a subnegotiation is skipped, never stored, however long it
// runs), IAC IAC is a data FFh, and CR LF or CR NUL from the client is one CR.
// Output doubles FFh. State lives between calls, so a sequence may arrive in
// pieces.

#include <cstddef>
#include <cstdint>

namespace quorvane::host {

class TelnetFilter {
 public:
  static constexpr uint8_t kSe = 240;
  static constexpr uint8_t kSb = 250;
  static constexpr uint8_t kWill = 251;
  static constexpr uint8_t kWont = 252;
  static constexpr uint8_t kDo = 253;
  static constexpr uint8_t kDont = 254;
  static constexpr uint8_t kIac = 255;
  static constexpr uint8_t kBinary = 0;
  static constexpr uint8_t kEcho = 1;
  static constexpr uint8_t kSuppressGoAhead = 3;

  static constexpr std::size_t kOpeningSize = 15;
  // Replies kept until taken; past this a flood of requests goes unanswered.
  static constexpr std::size_t kMaxReplies = 96;

  TelnetFilter();

  // The door's offers, sent once when the connection is up.
  std::size_t Opening(uint8_t* out) const;
  // Client bytes in, data bytes out (never more than `count`).
  std::size_t Input(const uint8_t* in, std::size_t count, uint8_t* data);
  // Answers to the client's requests, to be sent after Input.
  const uint8_t* replies() const { return replies_; }
  std::size_t replySize() const { return replySize_; }
  void ClearReplies() { replySize_ = 0; }
  // One door byte as it goes on the wire (FFh doubled); returns 1 or 2.
  static std::size_t EscapeOutput(uint8_t byte, uint8_t out[2]);

  // Whether an option is on, for the door's side ("we") and the client's.
  bool WeWill(uint8_t option) const { return us_[option] == kYes; }
  bool TheyWill(uint8_t option) const { return them_[option] == kYes; }

 private:
  enum State : uint8_t { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };
  enum Option : uint8_t { kNo, kYes, kWantYes };

  void Negotiate(uint8_t command, uint8_t option);
  void Reply(uint8_t command, uint8_t option);
  bool Data(uint8_t byte);  // false when the byte is dropped (LF or NUL after CR)
  static bool WeSupport(uint8_t option);
  static bool TheySupport(uint8_t option);

  State state_ = kData;
  uint8_t command_ = 0;
  bool afterCr_ = false;
  Option us_[256];
  Option them_[256];
  uint8_t replies_[kMaxReplies] = {};
  std::size_t replySize_ = 0;
};

}  // namespace quorvane::host
