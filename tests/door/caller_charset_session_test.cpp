// A whole session for a caller whose terminal speaks UTF-8, or who is found
// out by `auto`: underneath the translation the door's stream is today's,
// byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/caller_charset.h"
#include "host/utf8_decoder.h"
#include "support/drop_file_text.h"
#include "support/remote_run.h"

namespace quorvane {
namespace {

using testing::RemoteRun;

constexpr int64_t kSecond = host::SimulatedHost::kSecond;
constexpr const char* kMenu =
    "English,0\r\nEspa\xA4ol,0\r\nT\x81rk\x87"
    "e,0\r\n";
const std::string kProbe(reinterpret_cast<const char*>(host::CallerCharset::kProbe),
                         sizeof(host::CallerCharset::kProbe));

std::string Cp437Of(const std::string& wire) {
  host::Utf8Decoder decoder;
  std::string out;
  for (const char c : wire) {
    uint8_t bytes[host::Utf8Decoder::kMaxOutput];
    out.append(reinterpret_cast<const char*>(bytes), decoder.Push(static_cast<uint8_t>(c), bytes));
  }
  return out;
}

// The caller picks Türkçe; `answer` is what the caller's terminal says to
// the probe, a little after the door has started.
void Session(RemoteRun& run, const std::string& answer = "") {
  run.dir.Write("QUORVANE.MNU", kMenu);
  if (!answer.empty()) run.sim.At(kSecond / 20, [&run, answer] { run.line.Inject(answer); });
  run.sim.At(5 * kSecond, [&run] { run.line.Inject("3\r"); });
  run.sim.At(8 * kSecond, [&run] { run.line.Inject("\r"); });
  EXPECT_EQ(run.Run(), 0);
}

std::string TodaysStream(bool ansi = true) {
  RemoteRun today;
  if (!ansi)
    today.dir.Write(
        "DOOR.SYS",
        testing::TextLines({"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "1",  "REMOTE CALLER",
                            "",      "",      "",  "",  "0", "",  "",  "",  "60", "NG"}));
  Session(today);
  return today.line.sent();
}

TEST(CallerCharsetSessionTest, Utf8CallerGetsTodaysStreamAsUtf8) {
  const std::string today = TodaysStream();
  RemoteRun run;
  run.line.UseCharset(host::CharsetSetting::kUtf8, &run.sim);
  Session(run);
  EXPECT_EQ(Cp437Of(run.line.sent()), today);
  EXPECT_NE(run.line.sent().find("Türkçe"), std::string::npos);
  EXPECT_NE(run.line.sent().find("Español"), std::string::npos);
  EXPECT_NE(run.line.sent().find("ß"), std::string::npos);
  EXPECT_TRUE(
      run.ScreenContains("T\x81rk\x87"
                         "e"))
      << "the sysop's screen is unchanged";
}

TEST(CallerCharsetSessionTest, AutoFindsEachCallerAndKeepsTheStreamUnderneath) {
  const std::string today = TodaysStream();
  const struct {
    const char* what;
    std::string answer;
    bool utf8;
  } kCases[] = {
      {"a CP437 terminal", "\x1B[1;3R", false},
      {"a UTF-8 terminal", "\x1B[1;2R", true},
      {"a terminal that does not answer", "", false},
  };
  for (const auto& c : kCases) {
    RemoteRun run;
    run.line.UseCharset(host::CharsetSetting::kAuto, &run.sim);
    Session(run, c.answer);
    const std::string& sent = run.line.sent();
    ASSERT_EQ(sent.rfind(kProbe, 0), 0u) << c.what << ": the probe comes first";
    const std::string after = sent.substr(kProbe.size());
    EXPECT_EQ(c.utf8 ? Cp437Of(after) : after, today) << c.what;
    EXPECT_FALSE(run.ScreenContains("[1;")) << c.what << ": the answer is not the sysop's";
    EXPECT_TRUE(
        run.ScreenContains("T\x81rk\x87"
                           "e"))
        << c.what;
  }
}

TEST(CallerCharsetSessionTest, AutoNeverProbesASessionWithoutAnsi) {
  const std::string today = TodaysStream(false);
  RemoteRun run;
  run.dir.Write(
      "DOOR.SYS",
      testing::TextLines({"COM1:", "38400", "8", "1", "Y", "Y", "Y", "Y", "1",  "REMOTE CALLER",
                          "",      "",      "",  "",  "0", "",  "",  "",  "60", "NG"}));
  run.line.UseCharset(host::CharsetSetting::kAuto, &run.sim);
  Session(run);
  EXPECT_EQ(run.line.sent(), today);
  EXPECT_EQ(run.line.sent().find('\x1B'), std::string::npos);
  EXPECT_STREQ(run.line.CharsetDescription(), "CP437 (no ANSI: not probed)");
}

}  // namespace
}  // namespace quorvane
