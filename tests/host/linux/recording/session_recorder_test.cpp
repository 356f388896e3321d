// The session recording's file: where it goes and under which name, what its
// header and events hold, when it reaches the disk, and what a recording that
// cannot be written does (one line on standard error, nothing else).
#include "host/linux/recording/session_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace quorvane::host {
namespace {

using testing::TempDir;

// Time stands still until a test moves now by hand, so the times in a recording can be written out
// exactly.
struct TestClock : Clock {
  // Not zero at the line-up, so an event timed from the clock's own zero would come out five
  // seconds late.
  int64_t now = 5'000'000;
  int64_t MonotonicMicros() override { return now; }
  TimeOfDay LocalTime() override { return {}; }
};

struct Facts : SessionFactsSource {
  void Describe(SessionFacts& facts) override {
    std::snprintf(facts.caller, sizeof(facts.caller), "%s", caller);
    std::snprintf(facts.bbs, sizeof(facts.bbs), "GAP");
    facts.comPort = 1;
    facts.remote = true;
  }
  // The space and the slash must become underscores in the file name, where a slash would mean a
  // directory; the title keeps the name as it is. The last two bytes are one UTF-8 letter, kept in
  // both.
  const char* caller = "Mara Quill/\xC3\xBC";
};

// Opens the file anew on each call, so it sees only what has left the recorder's memory by then. A
// file that is not there reads as empty text.
std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Say(LineTap* tap, const std::string& text, bool typed = false) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  typed ? tap->FromCaller(bytes, text.size()) : tap->ToCaller(bytes, text.size());
}

class SessionRecorderTest : public ::testing::Test {
 protected:
  SessionRecorderTest() {
    std::filesystem::create_directories(dir);
    sim.SetEnv("QUORVANE_RECORD", dir.string());
    sim.SetEnv("QUORVANE_COM1", "tcp-listen:127.0.0.1:2323,telnet");
    // COM1 is index 0 here, while TapFor counts the ports from 1.
    sim.host().lines[0] = &line;
    endpoint.SetFactsSource(&facts);
  }

  // Tests change the environment before calling this. The recorder is local to the test, so it is
  // destroyed before the fixture's members it was given.
  std::unique_ptr<SessionRecorder> Recorder() {
    return std::make_unique<SessionRecorder>(sim, clock, endpoint, nullptr);
  }
  // The one file in the directory.
  std::filesystem::path File() const {
    std::filesystem::path found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      EXPECT_TRUE(found.empty()) << "a second file " << entry.path();
      found = entry.path();
    }
    return found;
  }
  // What the console lists for the session's line: ",record" stands at its end only while a
  // recording runs.
  std::string ListedLine() {
    console_protocol::SessionInfo info;
    endpoint.DescribeSession(info);
    return info.line;
  }

  TempDir temp;
  std::filesystem::path dir = temp / "casts";
  SimulatedHost sim;
  TestClock clock;
  MemoryLine line;
  ConsoleEndpoint endpoint{sim, sim, sim, sim.host().lines};
  Facts facts;
};

TEST_F(SessionRecorderTest, TheLineUpMakesOneFileNamedForTheSessionWithItsHeader) {
  auto recorder = Recorder();
  EXPECT_EQ(recorder->TapFor(0), nullptr);
  LineTap* tap = recorder->TapFor(1);
  ASSERT_NE(tap, nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "nothing before the line is up";
  tap->LineUp();
  recorder->TapFor(2)->LineUp();  // another port later: still one recording
  ASSERT_TRUE(recorder->recording());
  const std::filesystem::path file = File();
  EXPECT_EQ(file, std::filesystem::path(recorder->path()));
  const std::string name = file.filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex("\\d{8}T\\d{6}-" + std::to_string(getpid()) +
                                                "-Mara_Quill_\xC3\xBC\\.cast")))
      << name;
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  // Owner only: the file holds what the caller saw and perhaps typed.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string text = Read(file);
  const std::string start = "{\"version\": 2, \"width\": 80, \"height\": 25, \"timestamp\": ";
  ASSERT_EQ(text.substr(0, start.size()), start);
  const long long stamp = std::stoll(text.substr(start.size()));
  EXPECT_LE(std::abs(stamp - static_cast<long long>(std::time(nullptr))), 5);
  EXPECT_NE(
      text.find(", \"title\": \"Mara Quill/\xC3\xBC on COM1 tcp-listen:127.0.0.1:2323 (GAP)\"}\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(ListedLine(), "COM1 tcp-listen:127.0.0.1:2323,record");
  recorder->Close();
  EXPECT_EQ(ListedLine(), "COM1 tcp-listen:127.0.0.1:2323");
}

// Bytes gather in an open event, which ends at a flush, at a change of direction or at the close.
// It carries the time of its first byte, cut to milliseconds, not rounded.
TEST_F(SessionRecorderTest, EventsReachTheFileAtEachWaitTimedFromTheLineUp) {
  sim.SetEnv("QUORVANE_RECORD_INPUT", "1");
  auto recorder = Recorder();
  LineTap* tap = recorder->TapFor(1);
  tap->LineUp();
  // The header must be in the file in full by now, or its remainder would turn up before the
  // events in the last comparison.
  const std::size_t header = Read(File()).size();
  clock.now += 1'234'567;
  Say(tap, "Choose: ");
  clock.now += 5'000;
  Say(tap, "\x1B[1m");
  EXPECT_EQ(Read(File()).size(), header) << "not before the wait";
  recorder->Flush();
  clock.now += 2'000'000;
  Say(tap, "3", true);
  Say(recorder->TapFor(2), "not the caller's line");
  // 0xE1 is the sharp s in code page 437 and must come out as the UTF-8 bytes C3 9F.
  Say(tap, "3\xE1\r\n");
  recorder->Flush();
  recorder->Flush();
  clock.now += 1'000;
  Say(tap, "Bye");
  recorder->Close();
  Say(tap, "after the end");
  // The first text comes 1,234,567 microseconds after the line-up, written 1.234; the escape
  // sequence 5,000 later joins it. With 2,000,000 more the key is at 3,239,567, or 3.239, and the
  // last 1,000 make 3.240.
  EXPECT_EQ(Read(File()).substr(header),
            "[1.234, \"o\", \"Choose: \\u001b[1m\"]\n"
            "[3.239, \"i\", \"3\"]\n"
            "[3.239, \"o\", \"3\xC3\x9F\\r\\n\"]\n"
            "[3.240, \"o\", \"Bye\"]\n");
}

TEST_F(SessionRecorderTest, TheCallersKeysOnlyWithInputRecordingOn) {
  for (const char* setting : {"", "0", "yes"}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    sim.SetEnv("QUORVANE_RECORD_INPUT", setting);
    auto recorder = Recorder();
    LineTap* tap = recorder->TapFor(1);
    tap->LineUp();
    Say(tap, "secret", true);
    Say(tap, "*");
    recorder->Close();
    const std::string text = Read(File());
    EXPECT_EQ(text.find("secret"), std::string::npos) << setting;
    // The echo must be there, or a recording that held nothing at all would pass the check above.
    EXPECT_NE(text.find("\"o\", \"*\""), std::string::npos) << setting;
  }
}

TEST_F(SessionRecorderTest, NoDirectoryNoRecording) {
  sim.SetEnv("QUORVANE_RECORD", "");
  auto recorder = Recorder();
  EXPECT_EQ(recorder->TapFor(1), nullptr) << "unset or empty: the lines are not tapped at all";
}

TEST_F(SessionRecorderTest, AMissingDirectoryIsOneLineOnStandardError) {
  sim.SetEnv("QUORVANE_RECORD", (dir / "missing").string());
  auto recorder = Recorder();
  // The tap is given even so: the directory is first tried when the line comes up.
  LineTap* tap = recorder->TapFor(1);
  ::testing::internal::CaptureStderr();
  tap->LineUp();
  Say(tap, "the session goes on");
  recorder->Flush();
  // A second line-up must not report again: the pattern below has to match the whole output, so
  // one more line fails it.
  tap->LineUp();
  recorder->Close();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(recorder->recording());
  EXPECT_TRUE(std::regex_match(
      said, std::regex("quorvane: session recording stopped: cannot create " + dir.string() +
                       "/missing/[^ ]+\\.cast: No such file or directory\n")))
      << said;
  EXPECT_EQ(ListedLine(), "COM1 tcp-listen:127.0.0.1:2323");
}

TEST_F(SessionRecorderTest, AFullDiskStopsTheRecordingAtItsLastWholeEvent) {
  // Mounted before the recorder makes its file, so that the file lands on the small disk.
  testing::SmallDisk disk(dir.string());
  if (!disk.mounted()) GTEST_SKIP() << "no permission to mount a tmpfs";
  auto recorder = Recorder();
  LineTap* tap = recorder->TapFor(1);
  tap->LineUp();
  Say(tap, "before the disk filled");
  recorder->Flush();
  const std::string before = Read(recorder->path());
  disk.Fill();
  ::testing::internal::CaptureStderr();
  // The file may still take a little after Fill. Up to 64 events of 4,000 characters, 256,000 in
  // all, push past that, and the loop ends as soon as the recorder gives up.
  for (int i = 0; i < 64 && recorder->recording(); ++i) {
    Say(tap, std::string(4000, 'x'));
    recorder->Flush();
  }
  Say(tap, "the session goes on");
  recorder->Close();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(recorder->recording());
  EXPECT_EQ(said, std::string("quorvane: session recording stopped: cannot write ") +
                      recorder->path() + ": No space left on device\n");
  const std::string after = Read(recorder->path());
  EXPECT_EQ(after.substr(0, before.size()), before);
  // An event only partly written when the space ran out must not stay behind as a broken last
  // line.
  EXPECT_EQ(after.back(), '\n') << "whole lines only";
  EXPECT_EQ(after.find("the session goes on"), std::string::npos);
  EXPECT_EQ(ListedLine(), "COM1 tcp-listen:127.0.0.1:2323");
}

// RescueAll is called on the class, so it has to find the live recorder by itself. It finishes the
// open event and ends the recording: the second call, the later text and Close add nothing.
TEST_F(SessionRecorderTest, TheRescueWritesTheOpenEventClosedOnce) {
  auto recorder = Recorder();
  LineTap* tap = recorder->TapFor(1);
  tap->LineUp();
  Say(tap, "half");
  // This ends the first event, so the two halves stay apart although the clock has not moved.
  recorder->Flush();
  Say(tap, "way");
  SessionRecorder::RescueAll();
  SessionRecorder::RescueAll();
  Say(tap, "gone");
  recorder->Close();
  const std::string text = Read(File());
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  EXPECT_EQ(lines, 3u) << text;
  EXPECT_NE(text.find("[0.000, \"o\", \"half\"]\n[0.000, \"o\", \"way\"]\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace quorvane::host
