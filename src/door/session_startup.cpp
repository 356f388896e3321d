#include "door/session_startup.h"

#include "console/local_console.h"
#include "door/door_console.h"
#include "door/door_session.h"
#include "door/dropfiles/drop_files.h"
#include "door/multitasker.h"
#include "door/program_arguments.h"
#include "door/status_line.h"
#include "door/sysop_report.h"
#include "halt/program_halt.h"
#include "pc/pc.h"
#include "runtime/field_reader.h"
#include "runtime/number_text.h"
#include "runtime/text_file.h"
#include "serial/serial_driver.h"

namespace quorvane {
namespace {

constexpr int kMonochromeTextMode = 7;
constexpr uint16_t kMonochromeSegment = 0xB000;
constexpr int kLastWindowRow = 23;

// What an editor that saves "UTF-8 with BOM" puts before line 1.
bool StartsWithByteOrderMark(const ShortString& line) {
  return line.size() >= 3 && line[0] == 0xEF && line[1] == 0xBB && line[2] == 0xBF;
}

// The BBS types of configuration line 1, tried in this order.
struct BbsType {
  const char* keyword;
  void (*readDropFile)(const DropFileParts& parts);
};
constexpr BbsType kBbsTypes[] = {
    {"GAP", ReadDoorSys},      {"PCB", ReadPcboardSys},   {"SF", ReadSfdoorsDat},
    {"RBBS", ReadDorinfo1Def}, {"WC", ReadCallinfoBbs},   {"TRIBBS", ReadTribbsSys},
    {"WWIV", ReadChainTxt},    {"DOOR32", ReadDoor32Sys},
};

}  // namespace

void SessionStartup::StartSession() {
  DoorSession& session = session_;
  LocalConsole& console = console_;
  session.multitaskerKind = multitasker_.DetectMultitasker();
  InstallExitHandler();
  if (console.VideoMode() == kMonochromeTextMode) session.videoSegment = kMonochromeSegment;
  ReadConfiguration();
  if (args_.count >= 2) {
    session.irqOverride = static_cast<int16_t>(NumberValue(args_[2]));
    if (session.irqOverride < 0 || session.irqOverride > 15)
      FailStartup("\xFE ERROR: Invalid Nonstandard IRQ!");
    // The sysop's card sits on the IRQ the sysop names.
    if (session.irqOverride != 0) pc_.SetSerialCardIrq(session.comPort, session.irqOverride);
  }
  // A speed with no port 1..4 stays a remote session, as the drop file has
  // it: the driver, its port closed, sends nothing and reports a carrier.
  serial_.OpenPort(session.comPort, session.irqOverride);
  serial_.ConfigurePort(session.lockedBaud != 0 ? session.lockedBaud : session.baudRate, 8, 0, 1);
  // A caller's line the host could not bring up (no such device, a port in
  // use, a bad QUORVANE_COM value) ends a remote session here, with the reason.
  if (session.remote()) {
    if (const char* fault = serial_.LineFault()) FailStartup(ShortString("\xFE ERROR: ") + fault);
  }
  const host::TimeOfDay now = console.TimeOfDay();
  session.sessionStart = {now.hour, now.minute, now.second};
  session.sessionStarted = true;
  console.SetSnowFreeAccess(false);
  console.SetTextAttribute(0x07);
  console.ClearWindow();
  console.SetWindow(1, 1, LocalConsole::kColumns, kLastWindowRow);
  statusLine_.UpdateStatusLine(true);
}

void SessionStartup::EndSession() {
  io_.SetColor(7, 0);
  serial_.ClosePort();
  LocalConsole& console = console_;
  console.SetTextAttribute(0x07);
  console.SetWindow(1, kLastWindowRow + 1, LocalConsole::kColumns, LocalConsole::kRows);
  console.ClearWindow();
}

void SessionStartup::ReadConfiguration() {
  const ProgramArguments& args = args_;
  DoorSession& session = session_;
  if (args.count < 1) FailStartup("\xFE ERROR: Config file name not specified on command line!");

  TextFile file(pc_);
  file.Assign(args[1]);
  if (file.Reset() != 0)
    FailStartupLookingFor(ShortString("\xFE ERROR: Unable to open file '") + args[1] + "'!",
                          args[1]);
  FieldReader reader(file);
  const ShortString bbsType = reader.ReadTextField();
  session.bbsType = bbsType;
  session.dropFileDir = reader.ReadTextField();
  reader.SkipLines(2);
  session.lockedBaud = reader.ReadNumberField();
  reader.SkipLine();
  // A speed below zero is no speed to lock the port at.
  if (reader.failed() || session.lockedBaud < 0)
    FailStartup(ShortString("\xFE Error in configuration file '") + args[1] + "'!");
  const uint16_t closed = file.Close();
  if (closed != 0) RuntimeError(closed, "ReadConfiguration");

  if (args.count >= 2 && UpperCase(args[2]) == "/L") {
    AwaitLocalSysop();
    LocalLogon();
    return;
  }
  if (session.dropFileDir.empty() || session.dropFileDir.back() != '\\')
    session.dropFileDir.push_back('\\');
  if (StartsWithByteOrderMark(bbsType))
    FailStartup(ShortString("\xFE Error in configuration file '") + args[1] +
                "'--starts with a UTF-8 byte-order mark!");
  ReadDropFile(UpperCase(bbsType));
  if (!session.remote()) AwaitLocalSysop();
  if (session.lockedBaud != 0)
    ShowMessage(ShortString("\xFE Serial port locked at: ") + DecimalText(session.lockedBaud));
}

void SessionStartup::ReadDropFile(const ShortString& bbsType) {
  for (const BbsType& type : kBbsTypes) {
    if (bbsType == type.keyword) {
      type.readDropFile(DropFileParts{pc_, session_, *this});
      return;
    }
  }
  FailStartup(ShortString("\xFE Error in configuration--invalid BBS type '") + bbsType + "'!");
}

void SessionStartup::AwaitLocalSysop() {
  pc_.sysop().AwaitSysop();
}

void SessionStartup::LocalLogon() {
  LocalConsole& console = console_;
  console.WriteLine("\xFE Local Logon");
  do {
    console.Write("\xFE Please enter your name: ");
    session_.userName = console.ReadLine();
  } while (session_.userName.empty());
}

void SessionStartup::FailStartup(const ShortString& message) {
  FailStartup(message, nullptr);
}

void SessionStartup::FailStartupLookingFor(const ShortString& message, const ShortString& dosPath) {
  char note[2 * 4096];
  pc_.dos().DescribeLookup(dosPath.str().c_str(), note, sizeof(note));
  FailStartup(message, note);
}

void SessionStartup::FailStartup(const ShortString& message, const char* utf8Note) {
  console_.WriteChar(0x07);
  console_.WriteChar(0x07);
  ShowMessage(message);
  if (utf8Note) ReportLineToSysop(pc_, utf8Note);
  Halt(0);
}

void SessionStartup::ShowMessage(const ShortString& message) {
  LocalConsole& console = console_;
  console.WriteLine(message);
  ReportToSysop(pc_, message);
  // EndSession clears the status rows: a message that reached them moves up
  // one row, to stay readable after the door has ended.
  const int row = console.WindowTop() + console.WhereY() - 1;
  if (row == LocalConsole::kRows && console.WindowBottom() == LocalConsole::kRows) {
    console.WriteChar(0x0A);
    console.GotoXY(1, LocalConsole::kRows - console.WindowTop());
  }
}

}  // namespace quorvane
