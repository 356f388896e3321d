#include "door/session_startup.h"

#include "door/door.h"
#include "door/dropfiles/drop_files.h"
#include "halt/program_halt.h"
#include "runtime/field_reader.h"
#include "runtime/number_text.h"
#include "runtime/text_file.h"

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
  void (*readDropFile)(Door& door);
};
constexpr BbsType kBbsTypes[] = {
    {"GAP", ReadDoorSys},      {"PCB", ReadPcboardSys},   {"SF", ReadSfdoorsDat},
    {"RBBS", ReadDorinfo1Def}, {"WC", ReadCallinfoBbs},   {"TRIBBS", ReadTribbsSys},
    {"WWIV", ReadChainTxt},    {"DOOR32", ReadDoor32Sys},
};

}  // namespace

void SessionStartup::StartSession() {
  DoorSession& session = door_.session;
  LocalConsole& console = door_.console;
  session.multitaskerKind = door_.multitasker.DetectMultitasker();
  door_.InstallExitHandler();
  if (console.VideoMode() == kMonochromeTextMode) session.videoSegment = kMonochromeSegment;
  ReadConfiguration();
  if (door_.args.count >= 2) {
    session.irqOverride = static_cast<int16_t>(NumberValue(door_.args[2]));
    if (session.irqOverride < 0 || session.irqOverride > 15)
      FailStartup("\xFE ERROR: Invalid Nonstandard IRQ!");
    // The sysop's card sits on the IRQ the sysop names.
    if (session.irqOverride != 0) door_.pc.SetSerialCardIrq(session.comPort, session.irqOverride);
  }
  // A speed with no port 1..4 stays a remote session, as the drop file has
  // it: the driver, its port closed, sends nothing and reports a carrier.
  door_.serial.OpenPort(session.comPort, session.irqOverride);
  door_.serial.ConfigurePort(session.lockedBaud != 0 ? session.lockedBaud : session.baudRate, 8, 0,
                             1);
  // A caller's line the host could not bring up (no such device, a port in
  // use, a bad QUORVANE_COM value) ends a remote session here, with the reason.
  if (session.remote()) {
    if (const char* fault = door_.serial.LineFault())
      FailStartup(ShortString("\xFE ERROR: ") + fault);
  }
  const host::TimeOfDay now = console.TimeOfDay();
  session.sessionStart = {now.hour, now.minute, now.second};
  session.sessionStarted = true;
  console.SetSnowFreeAccess(false);
  console.SetTextAttribute(0x07);
  console.ClearWindow();
  console.SetWindow(1, 1, LocalConsole::kColumns, kLastWindowRow);
  door_.statusLine.UpdateStatusLine(true);
}

void SessionStartup::EndSession() {
  door_.io.SetColor(7, 0);
  door_.serial.ClosePort();
  LocalConsole& console = door_.console;
  console.SetTextAttribute(0x07);
  console.SetWindow(1, kLastWindowRow + 1, LocalConsole::kColumns, LocalConsole::kRows);
  console.ClearWindow();
}

void SessionStartup::ReadConfiguration() {
  const ProgramArguments& args = door_.args;
  DoorSession& session = door_.session;
  if (args.count < 1) FailStartup("\xFE ERROR: Config file name not specified on command line!");

  TextFile file(door_.pc);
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
      type.readDropFile(door_);
      return;
    }
  }
  FailStartup(ShortString("\xFE Error in configuration--invalid BBS type '") + bbsType + "'!");
}

void SessionStartup::AwaitLocalSysop() {
  door_.pc.sysop().AwaitSysop();
}

void SessionStartup::LocalLogon() {
  LocalConsole& console = door_.console;
  console.WriteLine("\xFE Local Logon");
  do {
    console.Write("\xFE Please enter your name: ");
    door_.session.userName = console.ReadLine();
  } while (door_.session.userName.empty());
}

void SessionStartup::FailStartup(const ShortString& message) {
  FailStartup(message, nullptr);
}

void SessionStartup::FailStartupLookingFor(const ShortString& message, const ShortString& dosPath) {
  char note[2 * 4096];
  door_.pc.dos().DescribeLookup(dosPath.str().c_str(), note, sizeof(note));
  FailStartup(message, note);
}

void SessionStartup::FailStartup(const ShortString& message, const char* utf8Note) {
  door_.console.WriteChar(0x07);
  door_.console.WriteChar(0x07);
  ShowMessage(message);
  if (utf8Note) door_.ReportLineToSysop(utf8Note);
  Halt(0);
}

void SessionStartup::ShowMessage(const ShortString& message) {
  LocalConsole& console = door_.console;
  console.WriteLine(message);
  door_.ReportToSysop(message);
  // EndSession clears the status rows: a message that reached them moves up
  // one row, to stay readable after the door has ended.
  const int row = console.WindowTop() + console.WhereY() - 1;
  if (row == LocalConsole::kRows && console.WindowBottom() == LocalConsole::kRows) {
    console.WriteChar(0x0A);
    console.GotoXY(1, LocalConsole::kRows - console.WindowTop());
  }
}

}  // namespace quorvane
