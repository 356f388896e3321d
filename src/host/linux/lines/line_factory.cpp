/*
 * Turns the text that configures a COM port, or a descriptor handed over at run time, into a line
 * object. OpenHostLine splits the text at its first comma, settles the character set, then matches
 * the part before the comma against the known forms. WithCharset gives each usable line its
 * character set and tap; text that fits no form becomes an UnusableLine carrying the reason, so
 * callers get an object rather than an error. AttachHostLines does this for four ports, while
 * InheritedLineFactory makes its lines on request and keeps them.
 */
#include "host/linux/lines/line_factory.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <string_view>

#include "host/linux/lines/fd_line.h"
#include "host/linux/lines/handed_descriptor.h"
#include "host/linux/lines/line_options.h"
#include "host/linux/lines/stdio_line.h"
#include "host/linux/lines/tcp_address.h"
#include "host/linux/lines/tcp_line.h"
#include "host/linux/lines/tcp_listen_line.h"
#include "host/linux/lines/tty_line.h"

namespace quorvane::host {
namespace {

// A value that names no line: it fails when the door opens the port, so the
// sysop hears of it only for the port the door uses.
class UnusableLine : public SerialLine {
 public:
  explicit UnusableLine(std::string failure) : failure_(std::move(failure)) {}
  // Open refuses and Failure() gives the reason; the other members are inert, so the object can
  // stand in a port's place without a null check.
  bool Open() override { return false; }
  const char* Failure() const override { return failure_.c_str(); }
  std::size_t Receive(uint8_t*, std::size_t) override { return 0; }
  bool Send(uint8_t) override { return true; }
  void Flush() override {}
  ModemStatus Status() override { return {false, true, false, false}; }
  void SetModemControl(bool, bool) override {}
  void SetLineSettings(const LineSettings&) override {}
  int WaitDescriptor() const override { return -1; }
  bool OutputPending() const override { return false; }

 private:
  std::string failure_;
};

// Line kinds in any letter case, as the sysop's terminal lookup takes them.
bool SameKind(std::string_view text, std::string_view kind) {
  // The sizes must match before the compare: a string_view need not end in a zero, so the length
  // is what bounds the read.
  return text.size() == kind.size() && strncasecmp(text.data(), kind.data(), kind.size()) == 0;
}

bool StartsWithKind(std::string_view text, std::string_view kind) {
  return SameKind(text.substr(0, kind.size()), kind);
}

// Digits only, so a sign or a space is refused. Nine digits at most, since 999999999 still fits a
// 32-bit int and a tenth digit could overflow it.
bool ParseDescriptor(std::string_view text, int& fd) {
  if (text.empty() || text.size() > 9) return false;
  fd = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    fd = fd * 10 + (c - '0');
  }
  return true;
}

struct LineCharset {
  CharsetSetting setting = CharsetSetting::kCp437;
  bool chosen = false;
};

// QUORVANE_CHARSET, for lines that name no character set.
bool DefaultCharset(const LineOptions& options, LineCharset& charset) {
  // Unset and empty both leave cp437 with `chosen` false. Only a non-empty text can fail here,
  // which is why BadCharsetText may append options.charset without a null check.
  if (!options.charset || !*options.charset) return true;
  charset.chosen = true;
  return ParseCharsetSetting(options.charset, std::strlen(options.charset), charset.setting);
}

// The line of COM`com` with its character set, and the recording's ear.
std::unique_ptr<SerialLine> WithCharset(std::unique_ptr<StreamLine> line, int com,
                                        const LineCharset& charset, const LineOptions& options) {
  line->UseCharset(charset.setting, charset.chosen, options.reporter);
  line->Tap(com >= 1 && com <= 4 ? options.taps[com - 1] : nullptr);
  return line;
}

std::string BadCharsetText(const std::string& name, const LineOptions& options) {
  return name + ": QUORVANE_CHARSET=" + options.charset + " is none of utf8, cp437, auto";
}

}  // namespace

std::unique_ptr<SerialLine> OpenHostLine(int com, const char* value, Clock& clock,
                                         const LineOptions& options) {
  const std::string name = "COM" + std::to_string(com);
  const std::string variableName = "QUORVANE_" + name;
  // An empty value is most often a shell variable that was never set: taking
  // it for the default device would start a session on a port nobody is on.
  if (value && !*value)
    return std::make_unique<UnusableLine>(name + ": " + variableName +
                                          " is set but empty (unset it for /dev/ttyS" +
                                          std::to_string(com - 1) + ", or name the caller's line)");
  if (!value) {
    LineCharset charset;
    if (!DefaultCharset(options, charset))
      return std::make_unique<UnusableLine>(BadCharsetText(name, options));
    auto line = std::make_unique<TtyLine>(clock, name, "/dev/ttyS" + std::to_string(com - 1));
    line->NameVariableToSet(variableName);
    return WithCharset(std::move(line), com, charset, options);
  }

  // The line, then its options after the first comma.
  const std::string variable = variableName + "=" + value;
  // These views point into `value` and are used only during this call. For tcp:host:23,telnet,utf8
  // the form is tcp:host:23 and the options are telnet,utf8; without a comma, substr takes the
  // whole text.
  const std::string_view whole = value;
  const std::size_t comma = whole.find(',');
  const std::string_view form = whole.substr(0, comma);
  LineOptionChoice choice;
  if (comma != std::string_view::npos) {
    std::string fault;
    if (!ParseLineOptions(whole.substr(comma + 1), choice, fault))
      return std::make_unique<UnusableLine>(name + ": " + variable + ": " + fault);
  }
  const bool telnet = choice.telnet;
  LineCharset charset;
  charset.setting = choice.charset;
  charset.chosen = choice.charsetNamed;
  // A set named on the line wins, and QUORVANE_CHARSET is then not even parsed, so a bad value
  // there cannot spoil this line.
  if (!choice.charsetNamed && !DefaultCharset(options, charset))
    return std::make_unique<UnusableLine>(BadCharsetText(name, options));

  if (SameKind(form, "stdio"))
    return WithCharset(std::make_unique<StdioLine>(clock, name, telnet), com, charset, options);
  if (StartsWithKind(form, "fd:")) {
    int fd = 0;
    if (ParseDescriptor(form.substr(3), fd))
      return WithCharset(std::make_unique<FdLine>(clock, name, telnet, fd), com, charset, options);
    return std::make_unique<UnusableLine>(name + ": " + variable +
                                          ": fd: needs a descriptor number");
  }
  // The two prefixes cannot be confused: tcp-listen: has a hyphen where tcp: has its colon, so
  // neither matches the other's text.
  for (const bool listen : {true, false}) {
    const std::string_view kind = listen ? "tcp-listen:" : "tcp:";
    if (!StartsWithKind(form, kind)) continue;
    TcpAddress address;
    if (!ParseTcpAddress(std::string(form.substr(kind.size())), address))
      return std::make_unique<UnusableLine>(name + ": " + variable + ": needs HOST:PORT");
    if (listen)
      return WithCharset(
          std::make_unique<TcpListenLine>(clock, name, telnet, address, options.stopRequested,
                                          options.whileWaiting),
          com, charset, options);
    return WithCharset(std::make_unique<TcpLine>(clock, name, telnet, address,
                                                 options.stopRequested, options.whileWaiting),
                       com, charset, options);
  }
  // A bare path keeps its leading slash, and tty: also admits a relative one. With nothing after
  // tty: the path stays empty and falls through to the last message.
  std::string path;
  if (StartsWithKind(form, "tty:")) {
    path = form.substr(4);
  } else if (form.substr(0, 1) == "/") {
    path = form;
  }
  if (!path.empty()) {
    if (telnet)
      return std::make_unique<UnusableLine>(name + ": " + variable +
                                            ": telnet is for sockets, not a serial device");
    return WithCharset(std::make_unique<TtyLine>(clock, name, path), com, charset, options);
  }
  return std::make_unique<UnusableLine>(name + ": " + variable +
                                        " names no line (a device path, tty:PATH, stdio, fd:N, "
                                        "tcp:HOST:PORT or tcp-listen:HOST:PORT)");
}

void AttachHostLines(const Environment& environment, Host& host,
                     std::unique_ptr<SerialLine> (&lines)[4], const LineOptions& options) {
  // Works on a copy so the caller's options stay as they were; a charset already given there takes
  // precedence over the environment.
  LineOptions withCharset = options;
  if (!withCharset.charset) withCharset.charset = environment.Get("QUORVANE_CHARSET");
  for (int com = 1; com <= 4; ++com) {
    const std::string variable = "QUORVANE_COM" + std::to_string(com);
    lines[com - 1] = OpenHostLine(com, environment.Get(variable.c_str()), *host.clock, withCharset);
    // A borrowed pointer: `lines` keeps ownership, so replacing an entry there leaves this one
    // dangling until it is set again.
    host.lines[com - 1] = lines[com - 1].get();
  }
}

const char* InheritedLineFactory::InheritedDescriptorFault(int descriptor, bool telnet) {
  // A telnet caller must come on a socket, any other on a terminal device, so `telnet` doubles as
  // the socket flag.
  return HandedDescriptorFault(descriptor, telnet);
}

// Checks only the port's range and the descriptor's sign; whether the descriptor suits a caller is
// what InheritedDescriptorFault answers. The character set comes from options_ alone, as the
// environment is not read here.
SerialLine* InheritedLineFactory::OpenInheritedDescriptor(int com, int descriptor, bool telnet) {
  if (com < 1 || com > 4 || descriptor < 0) return nullptr;
  std::unique_ptr<SerialLine>& line = lines_[com - 1];
  // The first line made for a port stays, even if a later request names another descriptor or
  // telnet setting, and even if it is an UnusableLine. Pointers returned earlier therefore remain
  // valid while the factory lives.
  if (line) return line.get();
  const std::string name = "COM" + std::to_string(com);
  LineCharset charset;
  if (DefaultCharset(options_, charset)) {
    line = WithCharset(std::make_unique<FdLine>(clock_, name, telnet, descriptor), com, charset,
                       options_);
  } else {
    line = std::make_unique<UnusableLine>(BadCharsetText(name, options_));
  }
  return line.get();
}

}  // namespace quorvane::host
