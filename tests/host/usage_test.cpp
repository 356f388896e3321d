// --help and --version: which arguments count, what is written, the exit code.

#include "host/linux/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quorvane::host {
namespace {

// The exit code starts at -1, a value that neither outcome of an informational option uses, so a
// test can tell an untouched code from a written one.
struct Outcome {
  bool handled = false;
  int exitCode = -1;
  std::string text;
};

// Takes the arguments by value so that the program name can go in front. The argv pointers lead
// into those strings, so they are collected after the insertion, which may move them. The closing
// null follows the convention for main and is left out of the count.
Outcome RunWith(std::vector<std::string> args) {
  args.insert(args.begin(), "quorvane");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  Outcome outcome;
  outcome.handled =
      HandleInformationalOption(static_cast<int>(args.size()), argv.data(), outcome.exitCode, out);
  // A memory stream sets the buffer pointer and size when it is flushed or closed, so both are
  // read after this. The buffer then belongs to the caller and is freed below.
  std::fclose(out);
  outcome.text.assign(buffer, size);
  std::free(buffer);
  return outcome;
}

TEST(UsageTest, WhichArgumentsAreOptions) {
  struct Case {
    std::vector<std::string> args;
    bool handled;
    const char* firstLine;
  };
  // Options count in any position, in exact case, and the first one decides when both are given.
  // The version literal is split before the 5 because a hex escape takes in as many hex digits as
  // follow it.
  const Case cases[] = {
      {{}, false, ""},
      {{"door.cfg"}, false, ""},
      {{"door.cfg", "/L"}, false, ""},
      {{"--HELP"}, false, ""},
      {{"-H"}, false, ""},
      {{"-h"}, true, "Usage: quorvane CONFIG-FILE [/L | IRQ]"},
      {{"door.cfg", "-h"}, true, "Usage: quorvane CONFIG-FILE [/L | IRQ]"},
      {{"--help"}, true, "Usage: quorvane CONFIG-FILE [/L | IRQ]"},
      {{"--version"},
       true,
       "quorvane 1.0\xC3\x9F"
       "5"},
      {{"door.cfg", "--version"},
       true,
       "quorvane 1.0\xC3\x9F"
       "5"},
      {{"--version", "--help"},
       true,
       "quorvane 1.0\xC3\x9F"
       "5"},
      {{"--help", "--version"}, true, "Usage: quorvane CONFIG-FILE [/L | IRQ]"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& arg : c.args) joined += arg + " ";
    const Outcome outcome = RunWith(c.args);
    EXPECT_EQ(outcome.handled, c.handled) << joined;
    if (c.handled) {
      EXPECT_EQ(outcome.exitCode, 0) << joined;
      EXPECT_EQ(outcome.text.substr(0, outcome.text.find('\n')), c.firstLine) << joined;
      EXPECT_EQ(outcome.text.back(), '\n') << joined;
    } else {
      // When no option is found, the caller's exit code must be left alone and nothing written, as
      // the program goes on to its normal start.
      EXPECT_EQ(outcome.exitCode, -1) << joined;
      EXPECT_TRUE(outcome.text.empty()) << joined;
    }
  }
}

TEST(UsageTest, VersionIsOneLine) {
  EXPECT_EQ(RunWith({"--version"}).text, std::string(kVersionText) + "\n");
}

TEST(UsageTest, HelpNamesEveryBbsTypeAndVariable) {
  const std::string text = RunWith({"--help"}).text;
  for (const char* word : {"GAP",
                           "PCB",
                           "SF",
                           "RBBS",
                           "WC",
                           "TRIBBS",
                           "WWIV",
                           "DOOR32",
                           "/L",
                           "QUORVANE_COM1",
                           "QUORVANE_DRIVE_A",
                           "COMSPEC",
                           "SHELL",
                           "stdio",
                           "fd:N",
                           "tcp:HOST:PORT",
                           "tcp-listen:HOST:PORT",
                           ",telnet",
                           ",utf8",
                           ",cp437",
                           ",auto",
                           "QUORVANE_CHARSET",
                           "quorvane list",
                           "quorvane attach [PID]",
                           "Ctrl-]",
                           "QUORVANE_CONSOLE_DIR",
                           "QUORVANE_CONSOLE=off",
                           "QUORVANE_RECORD",
                           "QUORVANE_RECORD_INPUT=1"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
  // Fits an 80-column terminal, plain ASCII.
  std::istringstream lines(text);
  // The limit is 79 rather than 80 because some terminals wrap as soon as the last column is
  // filled.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << line;
    // The loop variable is unsigned because a plain char may be signed; a byte such as 0xC3 would
    // then be negative and pass the comparison.
    for (unsigned char c : line) EXPECT_LT(c, 0x80) << line;
  }
}

TEST(UsageTest, ManPageShowsTheSameVersionAndSynopsis) {
  // The path starts at the source directory given by the build, so the test does not depend on
  // where it is run from.
  std::ifstream page(std::string(QUORVANE_SOURCE_DIR) + "/man/quorvane.1");
  ASSERT_TRUE(page) << "man/quorvane.1";
  std::stringstream text;
  text << page.rdbuf();
  // The man page spells the sharp s as a groff escape.
  EXPECT_NE(text.str().find("quorvane 1.0\\[ss]5"), std::string::npos);
  // Searches the page's source, not its rendered text, so the hyphens appear in their escaped
  // form, a backslash before each.
  EXPECT_NE(text.str().find(".B \\-\\-help"), std::string::npos);
  EXPECT_NE(text.str().find(".B \\-\\-version"), std::string::npos);
}

TEST(UsageTest, AFailedWriteIsNotASuccess) {
  // Writes to this device fail as if the disk were full. Since stdio may hold the text back until
  // a flush, the handler has to flush and check before it picks the exit code; the close below
  // comes too late for that.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  char name[] = "quorvane";
  char option[] = "--help";
  char* argv[] = {name, option, nullptr};
  int exitCode = -1;
  // The option still counts as handled, so the program must not go on to start a door; the failure
  // shows in the exit code alone.
  EXPECT_TRUE(HandleInformationalOption(2, argv, exitCode, full));
  EXPECT_EQ(exitCode, 1);
  std::fclose(full);
}

}  // namespace
}  // namespace quorvane::host
