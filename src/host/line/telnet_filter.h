#pragma once
// Telnet on a caller's socket, as bytes in and bytes out: the door offers to
// echo, to suppress go-ahead and to send binary, and asks the client for
// suppressed go-ahead and binary. Commands and subnegotiations are taken out
// of the input (a subnegotiation is skipped, never stored, however long it
// runs), IAC IAC is a data FFh, and CR LF or CR NUL from the client is one CR.
// Output doubles FFh. State lives between calls, so a sequence may arrive in
// pieces.
//
// Asked to (AskCharset), it also finds out what the client's terminal takes:
// DO TERMINAL-TYPE (RFC 1091) with one SEND, and WILL CHARSET (RFC 2066) with
// one REQUEST for UTF-8 or IBM437; a client's own REQUEST is answered once.
// Only the subnegotiations of those two options are read, into a small
// buffer, and every answer is to one message of the client's.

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
  static constexpr uint8_t kTerminalType = 24;
  static constexpr uint8_t kCharset = 42;

  static constexpr std::size_t kOpeningSize = 15;
  // With the character-set questions.
  static constexpr std::size_t kMaxOpeningSize = kOpeningSize + 6;
  // A terminal type or character set name longer than this is cut.
  static constexpr std::size_t kMaxNameSize = 40;
  // Replies kept until taken; past this a flood of requests goes unanswered.
  static constexpr std::size_t kMaxReplies = 96;

  // What the client said about its character set.
  enum class CharsetAnswer : uint8_t { kNone, kRefused, kRejected, kUtf8, kCp437, kOther };

  TelnetFilter();

  // Before Opening: ask for the terminal type and the character set as well.
  void AskCharset();
  // The door's offers, sent once when the connection is up (at most
  // kMaxOpeningSize bytes).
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

  // The client's terminal type as it named it, "" until then.
  const char* terminalType() const { return terminalType_; }
  // Whether the terminal type is known or will not come (refused).
  bool terminalTypeSettled() const { return terminalType_[0] != 0 || them_[kTerminalType] == kNo; }
  CharsetAnswer charsetAnswer() const { return charsetAnswer_; }
  // The character set the client accepted or chose, "" when none.
  const char* charsetName() const { return charsetName_; }
  // Whether the character set is answered or will not be negotiated.
  bool charsetSettled() const {
    return charsetAnswer_ != CharsetAnswer::kNone ||
           (us_[kCharset] == kNo && them_[kCharset] == kNo);
  }

 private:
  enum State : uint8_t { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };
  static constexpr std::size_t kMaxSubnegotiation = 2 + 8 + 2 * kMaxNameSize;
  enum Option : uint8_t { kNo, kYes, kWantYes };

  void Negotiate(uint8_t command, uint8_t option);
  void Reply(uint8_t command, uint8_t option);
  void ReplySubnegotiation(uint8_t option, uint8_t kind, const uint8_t* name, std::size_t size);
  void Subnegotiation();
  void CharsetRequest(const uint8_t* list, std::size_t size);
  void SetCharsetAnswer(CharsetAnswer answer, const uint8_t* name, std::size_t size);
  bool WeSupport(uint8_t option) const;
  bool TheySupport(uint8_t option) const;
  bool Data(uint8_t byte);  // false when the byte is dropped (LF or NUL after CR)

  State state_ = kData;
  uint8_t command_ = 0;
  bool afterCr_ = false;
  Option us_[256];
  Option them_[256];
  bool askCharset_ = false;
  bool requestSent_ = false;
  uint8_t subnegotiation_[kMaxSubnegotiation] = {};
  std::size_t subnegotiationSize_ = 0;
  bool subnegotiationCut_ = false;
  char terminalType_[kMaxNameSize + 1] = {};
  char charsetName_[kMaxNameSize + 1] = {};
  CharsetAnswer charsetAnswer_ = CharsetAnswer::kNone;
  uint8_t replies_[kMaxReplies] = {};
  std::size_t replySize_ = 0;
};

}  // namespace quorvane::host
