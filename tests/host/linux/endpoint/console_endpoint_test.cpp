/*
 * Runs a ConsoleEndpoint over real Unix sockets against viewers that mostly live in the same
 * process, with a simulated host supplying environment, clock and the lines said to the sysop.
 * Nothing is served in the background: a viewer sends, Service polls once and handles what came,
 * and only then can the viewer read an answer. Screens flow the other way, from cells through
 * image and Present to the attached viewers. Start must come before a viewer connects, since it
 * makes the socket. Tests move the clock with WaitUntil to reach time limits exactly.
 */
#include "host/linux/endpoint/console_endpoint.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/linux/endpoint/console_directory.h"
#include "host/sim/memory_line.h"
#include "host/sim/simulated_host.h"
#include "support/console_test_viewer.h"
#include "support/temp_dir.h"

namespace quorvane::host {
namespace {

namespace protocol = console_protocol;
using testing::TempDir;
using TestViewer = testing::ConsoleTestViewer;

// What the endpoint says to the sysop from here on: lines its terminal puts
// on standard error, one after another.
class SaidLines {
 public:
  // Starts behind the reports already there, so lines said before it was made are left out. Take
  // moves the mark on and returns a line only once. The host is held by reference and must outlive
  // it.
  explicit SaidLines(const SimulatedHost& host) : host_(host), from_(host.reports().size()) {}
  std::string Take() {
    std::string text;
    for (; from_ < host_.reports().size(); ++from_) text += host_.reports()[from_] + "\n";
    return text;
  }

 private:
  const SimulatedHost& host_;
  std::size_t from_;
};

// The count includes the two dot entries and the descriptor of the listing itself. These are the
// same each time, so only the difference between two counts means anything.
int OpenDescriptors() {
  int count = 0;
  DIR* listing = opendir("/proc/self/fd");
  while (readdir(listing)) ++count;
  closedir(listing);
  return count;
}

class ConsoleEndpointTest : public ::testing::Test {
 protected:
  ConsoleEndpointTest() {
    // The endpoint member is constructed before this body runs. It works because the directory is
    // looked up no earlier than Start, which also lets a test set another one first.
    sim.SetEnv("QUORVANE_CONSOLE_DIR", temp / "console");
    // With no terminal attached, what the endpoint says lands in the host's reports, where
    // SaidLines finds it.
    sim.SetAttached(false);
    // 80 columns by 25 rows are 2000 cells, each a character byte followed by its attribute byte.
    for (int i = 0; i < 2000; ++i) {
      cells[2 * i] = ' ';
      cells[2 * i + 1] = 0x07;
    }
    // The image refers to this array and does not copy it, so changed cells show at the next
    // Present without assigning them again.
    image.cells = cells;
  }

  // What the waiter does: one look at every descriptor, without waiting.
  void Service() {
    // The set is built anew for each look because viewers come and go. HandleEvents needs the same
    // array and count that poll filled in.
    pollfd fds[ConsoleEndpoint::kMaxPollDescriptors];
    const int count = endpoint.PollDescriptors(fds, ConsoleEndpoint::kMaxPollDescriptors);
    poll(fds, static_cast<nfds_t>(count), 0);
    endpoint.HandleEvents(fds, count);
  }

  // Asks the started endpoint once for the session's facts, as `list` does.
  void Query(TestViewer& viewer) {
    // This look takes the connection and the next one answers the HELLO. Receive then returns
    // false because the endpoint closes the connection after its answer.
    Service();
    viewer.Hello(protocol::kModeQuery);
    Service();
    EXPECT_FALSE(viewer.Receive());
  }

  // Cell row * 80 + column starts at twice that offset: column 10 of row 24 is cell 1930, byte
  // 3860. Nothing wraps or clips, so the text must end within the 2000 cells. Viewers see it only
  // after Present.
  void Write(int column, int row, const char* text, uint8_t attribute = 0x07) {
    for (int i = 0; text[i]; ++i) {
      cells[2 * (row * 80 + column + i)] = static_cast<uint8_t>(text[i]);
      cells[2 * (row * 80 + column + i) + 1] = attribute;
    }
  }

  // Goes through the protocol's own Assign, so comparing with a viewer's screen covers all that a
  // Screen compares and not just the characters.
  protocol::Screen Expected() const {
    protocol::Screen screen;
    screen.Assign(image);
    return screen;
  }

  // An attached viewer that has taken its INFO and first SCREEN.
  std::unique_ptr<TestViewer> Attach() {
    // Needs a started endpoint. One look takes the connection, the second answers the HELLO, and
    // Receive empties the socket so that later frames can be told apart from the first ones.
    auto viewer = std::make_unique<TestViewer>(endpoint.socketPath());
    Service();
    viewer->Hello(protocol::kModeAttach);
    Service();
    viewer->Receive();
    return viewer;
  }

  // Which viewer a key of `viewer` comes from, as the door sees it.
  int IndexOf(TestViewer& viewer) {
    // The key is taken off the queue again right away. The queue must be empty before the call, or
    // an older key, perhaps of another viewer, would answer; -1 means that no key came.
    viewer.Key({0, 0x20});
    Service();
    Keystroke key;
    int index = -1;
    EXPECT_TRUE(endpoint.TakeKey(key, index));
    return index;
  }

  // The next key the door takes, looking at the sockets while it has none.
  bool NextKey(Keystroke& key) {
    // Keys beyond the queue's size stay in the socket, so an empty queue may fill again at the
    // next look. Three looks without a key count as none left.
    int index;
    for (int look = 0; look < 3; ++look) {
      if (endpoint.TakeKey(key, index)) return true;
      Service();
    }
    return false;
  }

  TempDir temp;
  SimulatedHost sim;
  // Declared after temp and sim, so it is built after them and destroyed before them; it uses
  // both.
  ConsoleEndpoint endpoint{sim, sim, sim, sim.host().lines};
  uint8_t cells[4000];
  ScreenImage image;
};

TEST_F(ConsoleEndpointTest, AViewerSeesTheScreenAsPresentedAndOnlyWhatChanges) {
  ASSERT_TRUE(endpoint.Start());
  struct stat status {};
  ASSERT_EQ(lstat(endpoint.socketPath(), &status), 0);
  EXPECT_TRUE(S_ISSOCK(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(std::string(endpoint.socketPath()),
            console_directory::SocketPath(temp / "console", getpid()));

  // No viewer is there yet, so the endpoint has to keep this screen for whoever attaches later.
  Write(0, 0, "Before anyone looked");
  endpoint.Present(image);
  auto viewer = Attach();
  ASSERT_GE(viewer->types.size(), 2u);
  EXPECT_EQ(viewer->types[0], protocol::frame::kInfo);
  EXPECT_EQ(viewer->types[1], protocol::frame::kScreen);
  EXPECT_EQ(viewer->info.pid, getpid());
  EXPECT_STREQ(viewer->info.line, "local");
  EXPECT_FALSE(viewer->info.terminal);
  EXPECT_TRUE(viewer->screen == Expected());

  // The same screen again: nothing to send.
  viewer->types.clear();
  endpoint.Present(image);
  Service();
  viewer->Receive();
  EXPECT_TRUE(viewer->types.empty());

  Write(10, 24, "status row", 0x70);
  image.cursorColumn = 5;
  image.cursorRow = 7;
  // Changed cells and a moved cursor travel in one frame. No Service follows: Present itself sends
  // to attached viewers.
  endpoint.Present(image);
  viewer->Receive();
  ASSERT_EQ(viewer->types.size(), 1u);
  EXPECT_EQ(viewer->types[0], protocol::frame::kChanges);
  EXPECT_TRUE(viewer->screen == Expected());

  image.videoEnabled = false;
  endpoint.Present(image);
  viewer->Receive();
  EXPECT_FALSE(viewer->screen.videoEnabled);
}

TEST_F(ConsoleEndpointTest, AQueryIsAnsweredWithTheSessionsFactsAndClosed) {
  // Stands in for the running session; the endpoint asks it for facts when it builds an INFO.
  struct Facts : SessionFactsSource {
    void Describe(SessionFacts& facts) override {
      std::strcpy(facts.caller, "Ada Lovelace");
      std::strcpy(facts.bbs, "GAP");
      facts.remote = false;
      facts.minutesOn = 3;
      facts.minutesLeft = 57;
      facts.secondsWaiting = 12;
    }
  } facts;
  endpoint.SetFactsSource(&facts);
  ASSERT_TRUE(endpoint.Start());
  TestViewer viewer(endpoint.socketPath());
  Query(viewer);
  // A query gets the INFO alone, without the SCREEN that an attached viewer also gets.
  ASSERT_EQ(viewer.types, std::vector<uint8_t>{protocol::frame::kInfo});
  EXPECT_STREQ(viewer.info.caller, "Ada Lovelace");
  EXPECT_STREQ(viewer.info.bbs, "GAP");
  EXPECT_EQ(viewer.info.minutesOn, 3);
  EXPECT_EQ(viewer.info.minutesLeft, 57);
  EXPECT_EQ(viewer.info.secondsWaiting, 12);
  EXPECT_STREQ(viewer.info.charset, "CP437");
  EXPECT_EQ(endpoint.viewerCount(), 0);
  // The source is a local variable while the endpoint belongs to the fixture and outlives it, so
  // the pointer is taken back first.
  endpoint.SetFactsSource(nullptr);
}

TEST_F(ConsoleEndpointTest, TheInfoSaysTheCallersCharacterSetAndWhy) {
  struct Facts : SessionFactsSource {
    void Describe(SessionFacts& facts) override {
      facts.remote = true;
      facts.comPort = 1;
    }
  } facts;
  MemoryLine line;
  line.UseCharset(CharsetSetting::kUtf8, &sim);
  // The endpoint was given the host's table of lines, so a line put there now is seen when the
  // INFO is built. Port 1 of the facts is entry 0 of the table.
  sim.host().lines[0] = &line;
  endpoint.SetFactsSource(&facts);
  ASSERT_TRUE(endpoint.Start());
  TestViewer viewer(endpoint.socketPath());
  Query(viewer);
  EXPECT_STREQ(viewer.info.charset, "UTF-8 (setting)");
  endpoint.SetFactsSource(nullptr);
  // The line is local to this test, and the table must not point to it once it is gone.
  sim.host().lines[0] = nullptr;
}

TEST_F(ConsoleEndpointTest, KeysOfTwoViewersArriveInTheOrderTyped) {
  ASSERT_TRUE(endpoint.Start());
  auto first = Attach();
  auto second = Attach();
  // Each key is a character and a scan code; a character of 0 marks a key that has only a scan
  // code, as the function keys do.
  const Keystroke typed[] = {{'a', 0x1E}, {0, 0x44}, {'b', 0x30}, {0, 0x40}, {'c', 0x2E}};
  for (int i = 0; i < 5; ++i) {
    (i % 2 == 0 ? first : second)->Key(typed[i]);
    // One look per key fixes the order between the viewers. With keys in both sockets at once, the
    // endpoint could not tell which was typed first.
    Service();
  }
  for (int i = 0; i < 5; ++i) {
    Keystroke key;
    int viewer = -1;
    ASSERT_TRUE(endpoint.TakeKey(key, viewer)) << i;
    EXPECT_EQ(key.ascii, typed[i].ascii) << i;
    EXPECT_EQ(key.scan, typed[i].scan) << i;
    EXPECT_EQ(endpoint.lastKeyViewer(), viewer);
  }
  Keystroke none;
  int viewer;
  EXPECT_FALSE(endpoint.TakeKey(none, viewer));

  // A burst larger than the queue waits in the socket, none lost, none
  // reordered: from a viewer attached, and from one that sends it right behind its HELLO.
  std::vector<uint8_t> burst;
  // Three queues full of keys numbered from 1. The number is a byte and wraps, so key 256 carries
  // 0, and the checks below wrap in the same way.
  for (int i = 0; i < 3 * ConsoleEndpoint::kKeyQueueSize; ++i) {
    uint8_t out[8];
    burst.insert(burst.end(), out,
                 out + protocol::EncodeKey(out, {static_cast<uint8_t>(i + 1), 0x10}));
  }
  TestViewer arriving(endpoint.socketPath());
  Service();
  // A HELLO is five bytes: the type, two length bytes with the low one first, then version and
  // mode. The keys follow in the same write, so they arrive before the endpoint has answered the
  // HELLO.
  std::vector<uint8_t> helloAndBurst(5);
  protocol::EncodeHello(helloAndBurst, {protocol::kVersion, protocol::kModeAttach});
  helloAndBurst.insert(helloAndBurst.end(), burst.begin(), burst.end());
  for (TestViewer* sender : {first.get(), &arriving}) {
    ASSERT_TRUE(sender->SendRaw(sender == first.get() ? burst : helloAndBurst));
    for (int i = 0; i < 3 * ConsoleEndpoint::kKeyQueueSize; ++i) {
      Keystroke key;
      // TakeKey sits in the condition, so a look is made only when the queue is empty, and a key
      // is taken at most once per round.
      for (int look = 0; look < 3 && !endpoint.TakeKey(key, viewer); ++look) Service();
      ASSERT_EQ(key.ascii, static_cast<uint8_t>(i + 1)) << i;
    }
    EXPECT_FALSE(endpoint.TakeKey(none, viewer));
  }

  // A viewer that leaves while the queue is full does not wake the door until
  // the door takes keys again; then its last keys come, and its end.
  ASSERT_TRUE(arriving.SendRaw(burst));
  arriving.Close();
  Service();
  ASSERT_TRUE(endpoint.KeysWaiting());
  pollfd fds[ConsoleEndpoint::kMaxPollDescriptors];
  const int count = endpoint.PollDescriptors(fds, ConsoleEndpoint::kMaxPollDescriptors);
  // poll reports a hangup whatever events are asked for. The descriptor of the viewer that left
  // therefore has to stay out of the set while the queue is full, or a sleeping door would wake
  // again and again without being able to take anything.
  EXPECT_EQ(poll(fds, static_cast<nfds_t>(count), 0), 0);
  for (int i = 0; i < 3 * ConsoleEndpoint::kKeyQueueSize; ++i) {
    Keystroke key;
    for (int look = 0; look < 3 && !endpoint.TakeKey(key, viewer); ++look) Service();
    ASSERT_EQ(key.ascii, static_cast<uint8_t>(i + 1)) << i;
  }
  Service();
  // The third viewer's end is noticed only after its last key was read; the first two are still
  // attached.
  EXPECT_EQ(endpoint.viewerCount(), 2);
}

TEST_F(ConsoleEndpointTest, GarbageAndOversizedFramesDropTheViewerWithAnError) {
  ASSERT_TRUE(endpoint.Start());
  struct Case {
    const char* what;
    bool attachFirst;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  // Frames are written byte by byte: type, length with the low byte first, body. The oversized one
  // announces 0x2001, which is 8193 bytes, and sends no body at all, so the refusal has to rest on
  // the header alone. The same holds for the HELLO of 8 KB.
  const Case cases[] = {
      {"unknown type", true, {0x42, 0, 0}, "malformed frame"},
      {"oversized length", true, {0x05, 0x01, 0x20}, "malformed frame"},
      {"a key of three bytes", true, {0x02, 3, 0, 'a', 0x1E, 0}, "malformed frame"},
      {"a door's frame from a viewer", true, {0x82, 0, 0}, "malformed frame"},
      {"a second hello", true, {0x01, 2, 0, 1, 2}, "malformed frame"},
      {"no hello first", false, {0x02, 2, 0, 'a', 0x1E}, "not HELLO"},
      {"a hello of 8 KB, refused by its header", false, {0x01, 0x00, 0x20}, "not HELLO"},
      {"a hello of no bytes", false, {0x01, 0, 0}, "not HELLO"},
      {"text before anything", false, {'G', 'E', 'T', ' ', '/'}, "malformed frame"},
      {"a hello of version 2", false, {0x01, 2, 0, 2, 2}, "unsupported protocol version 2"},
  };
  for (const Case& c : cases) {
    // Each case a while after the last: every drop is said then.
    sim.WaitUntil(sim.now() + ConsoleEndpoint::kRefusalQuietMicros);
    SaidLines log(sim);
    std::unique_ptr<TestViewer> viewer;
    if (c.attachFirst) {
      viewer = Attach();
    } else {
      viewer = std::make_unique<TestViewer>(endpoint.socketPath());
      Service();
    }
    ASSERT_TRUE(viewer->SendRaw(c.bytes)) << c.what;
    Service();
    EXPECT_FALSE(viewer->Receive()) << c.what;
    ASSERT_FALSE(viewer->types.empty()) << c.what;
    // A viewer that attached first may have other frames before this one, so the last frame is the
    // one checked.
    EXPECT_EQ(viewer->types.back(), protocol::frame::kError) << c.what;
    EXPECT_NE(viewer->text.find(c.error), std::string::npos) << c.what << ": " << viewer->text;
    EXPECT_EQ(endpoint.viewerCount(), 0) << c.what;
    if (std::strstr(c.error, "version") == nullptr) {
      EXPECT_NE(log.Take().find("dropped a viewer"), std::string::npos) << c.what;
    }
  }
}

TEST_F(ConsoleEndpointTest, AViewerThatNeverReadsNeverHoldsTheDoorBack) {
  ASSERT_TRUE(endpoint.Start());
  auto viewer = Attach();
  auto reading = Attach();
  SaidLines log(sim);
  // Far more updates than any socket buffer holds; each a different screen.
  int64_t stalledAt = -1;
  // Each round moves the clock by 1 ms, so 20000 rounds cover 20 simulated seconds.
  for (int update = 0; update < 20000; ++update) {
    // Changes every seventh cell. The value grows by one with each update, so no screen equals the
    // one before it and each Present has something to send.
    for (int i = 0; i < 2000; i += 7) cells[2 * i] = static_cast<uint8_t>(update + i);
    endpoint.Present(image);
    Service();
    reading->Receive();
    sim.WaitUntil(sim.now() + 1000);
    // Keeps the first moment at which only one viewer was left.
    if (endpoint.viewerCount() == 1 && stalledAt < 0) stalledAt = sim.now();
  }
  // It was dropped after the stall limit; the one that reads has the latest screen.
  EXPECT_GE(stalledAt, ConsoleEndpoint::kStallMicros);
  EXPECT_EQ(endpoint.viewerCount(), 1);
  EXPECT_NE(log.Take().find("it stopped reading"), std::string::npos);
  // Takes what is still in the socket before the comparison, so that the last update counts.
  reading->Receive();
  EXPECT_TRUE(reading->screen == Expected());
}

TEST_F(ConsoleEndpointTest, AViewerKilledMidUpdateIsLetGo) {
  ASSERT_TRUE(endpoint.Start());
  const pid_t child = fork();
  // The child holds a copy of the whole fixture. Dying by SIGKILL also means that no destructor of
  // that copy runs in the child.
  if (child == 0) {
    // Attaches, then dies with the screen half read.
    TestViewer viewer(endpoint.socketPath());
    viewer.Hello(protocol::kModeAttach);
    uint8_t some[100];
    // Blocks until the parent has served this connection, so the child does not die before the
    // endpoint has answered it.
    [[maybe_unused]] const ssize_t got = recv(viewer.fd(), some, sizeof(some), 0);
    raise(SIGKILL);
  }
  auto other = Attach();
  // Serve the child until it has gone.
  int status = 0;
  // WNOHANG keeps the parent serving while it waits. A blocking wait would never return, since the
  // child gets its bytes only from Service or Present in this process.
  while (waitpid(child, &status, WNOHANG) == 0) {
    Service();
    for (int i = 0; i < 2000; ++i) cells[2 * i] = static_cast<uint8_t>(cells[2 * i] + 1);
    endpoint.Present(image);
    other->Receive();
  }
  // A few more rounds after the death give the endpoint occasions to meet the closed socket, by
  // reading or by writing.
  for (int i = 0; i < 5; ++i) {
    cells[0] = static_cast<uint8_t>('0' + i);
    endpoint.Present(image);
    Service();
    other->Receive();
  }
  EXPECT_EQ(endpoint.viewerCount(), 1);
  EXPECT_TRUE(other->screen == Expected());
}

TEST_F(ConsoleEndpointTest, AHundredViewersComeAndGoWithoutATrace) {
  ASSERT_TRUE(endpoint.Start());
  // Counted after Start, so the endpoint's own lasting descriptors are part of the base. Viewers
  // live in this process too, and their ends have to be closed again as well.
  const int before = OpenDescriptors();
  for (int cycle = 0; cycle < 100; ++cycle) {
    TestViewer viewer(endpoint.socketPath());
    ASSERT_TRUE(viewer.connected()) << cycle;
    Service();
    // Gives three kinds of visit: two cycles in three leave without a HELLO. Of the attached ones
    // the even cycles (0, 6, 12) send a DETACH first and the odd ones (3, 9, 15) just close.
    if (cycle % 3 == 0) {
      viewer.Hello(protocol::kModeAttach);
      Service();
      if (cycle % 2 == 0) {
        uint8_t out[8];
        ASSERT_TRUE(viewer.SendRaw({out, out + protocol::EncodeDetach(out)}));
      }
    }
    viewer.Close();
    Service();
    ASSERT_EQ(endpoint.viewerCount(), 0) << cycle;
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// A waiting door sleeps until something comes; each connection should cost it
// one look, not one to take it and one more to see what it brought.
TEST_F(ConsoleEndpointTest, WhatAConnectionBroughtBeforeItWasTakenIsHandledInTheSameLook) {
  ASSERT_TRUE(endpoint.Start());
  TestViewer probe(endpoint.socketPath());  // connects and goes, as another door's check does
  ASSERT_TRUE(probe.connected());
  probe.Close();
  // A single look has to take the connection and also notice that it has already ended.
  Service();
  EXPECT_EQ(endpoint.viewerCount(), 0);

  TestViewer query(endpoint.socketPath());
  // connect succeeds as soon as the kernel has queued the connection, so the HELLO can lie in the
  // socket before the endpoint has taken it.
  ASSERT_TRUE(query.Hello(protocol::kModeQuery));
  Service();
  EXPECT_FALSE(query.Receive());
  EXPECT_EQ(query.types, std::vector<uint8_t>{protocol::frame::kInfo});
  EXPECT_EQ(endpoint.viewerCount(), 0);
}

TEST_F(ConsoleEndpointTest, OnlySoManyViewersAtOnce) {
  ASSERT_TRUE(endpoint.Start());
  std::vector<std::unique_ptr<TestViewer>> viewers;
  for (int i = 0; i < ConsoleEndpoint::kMaxViewers; ++i) viewers.push_back(Attach());
  // The kernel still connects this one. The refusal comes from the endpoint at the next look,
  // without waiting for a HELLO.
  TestViewer oneMore(endpoint.socketPath());
  Service();
  EXPECT_FALSE(oneMore.Receive());
  ASSERT_EQ(oneMore.types, std::vector<uint8_t>{protocol::frame::kError});
  EXPECT_NE(oneMore.text.find("too many viewers"), std::string::npos);
  EXPECT_EQ(endpoint.viewerCount(), ConsoleEndpoint::kMaxViewers);
}

TEST_F(ConsoleEndpointTest, TheEndIsToldToEveryViewerAndTheSocketGoes) {
  ASSERT_TRUE(endpoint.Start());
  // Copied into a string because the path is needed after the session has ended.
  const std::string path = endpoint.socketPath();
  auto viewer = Attach();
  auto second = Attach();
  // This text is kept for the end: the viewers get it in their END frame together with the exit
  // code.
  endpoint.NoteMessage("Loss of Carrier Detected!  Returning to BBS!");
  Write(0, 5, "last words");
  endpoint.Present(image);
  // No Service follows, so this call itself has to deliver the END, close the connections and
  // remove the socket.
  endpoint.SessionEnded(3);
  for (TestViewer* v : {viewer.get(), second.get()}) {
    EXPECT_FALSE(v->Receive());
    ASSERT_FALSE(v->types.empty());
    EXPECT_EQ(v->types.back(), protocol::frame::kEnd);
    EXPECT_EQ(v->exitCode, 3);
    EXPECT_EQ(v->text, "Loss of Carrier Detected!  Returning to BBS!");
    EXPECT_TRUE(v->screen == Expected());
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_FALSE(endpoint.listening());
}

// The sysop's shell as the endpoint sees it: what the viewer typed into it.
struct RecordingShell : ConsoleShell {
  void Input(std::span<const uint8_t> bytes) override { input.append(bytes.begin(), bytes.end()); }
  void Resize(protocol::TerminalSize) override {}
  void ViewerGone() override { gone = true; }
  std::string input;
  bool gone = false;
};

// The character counts up from 0 and the scan code is the same throughout, so a test can tell by
// the scan code who sent a key and by the character whether the order held.
std::vector<uint8_t> Keys(int count, uint8_t scan) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < count; ++i) {
    uint8_t out[8];
    bytes.insert(bytes.end(), out, out + protocol::EncodeKey(out, {static_cast<uint8_t>(i), scan}));
  }
  return bytes;
}

// Starts with room for the largest frame and is cut to the size encoded. The text has to fit into
// one frame.
std::vector<uint8_t> ShellIn(const std::string& text) {
  std::vector<uint8_t> out(protocol::kMaxFrame);
  out.resize(protocol::EncodeBytes(out, protocol::frame::kShellIn,
                                   {reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  return out;
}

TEST_F(ConsoleEndpointTest, TheShellsViewerHasItsKeysQueuedLikeAnyAndItsInputNeverWaits) {
  ASSERT_TRUE(endpoint.Start());
  auto viewer = Attach();
  auto other = Attach();
  RecordingShell shell;
  // The endpoint keeps using the shell until EndShell, so the object must live that long.
  ASSERT_TRUE(endpoint.BeginShell(IndexOf(*viewer), shell));

  // The other viewer fills the key queue; the shell still gets what is typed into it.
  ASSERT_TRUE(other->SendRaw(Keys(ConsoleEndpoint::kKeyQueueSize + 10, 0x01)));
  // The queue is full after this and ten keys of the other viewer are still in its socket. What is
  // typed into the shell must not wait behind them.
  for (int look = 0; look < 3; ++look) Service();
  ASSERT_TRUE(viewer->SendRaw(ShellIn("echo hi\r")));
  for (int look = 0; look < 3 && shell.input.empty(); ++look) Service();
  EXPECT_EQ(shell.input, "echo hi\r");

  // Keys sent as keys wait for the queue, none lost, and the shell's input
  // behind them waits its turn.
  std::vector<uint8_t> keysThenInput = Keys(100, 0x02);
  const std::vector<uint8_t> more = ShellIn("exit\r");
  keysThenInput.insert(keysThenInput.end(), more.begin(), more.end());
  ASSERT_TRUE(viewer->SendRaw(keysThenInput));
  Service();
  // The frames of one viewer are handled in the order sent. The input stands behind 100 keys that
  // found no room, and letting it pass them would change the order of what was typed.
  EXPECT_EQ(shell.input, "echo hi\r");
  // Each viewer's keys in the order it sent them.
  int taken[3] = {};
  // taken is indexed by scan code, 1 for the other viewer and 2 for the shell's, and counts each
  // one's keys from 0. Keys of the two may mix in any way. The counter does not wrap as the key's
  // byte does, so neither viewer may send more than 256 keys here.
  for (int i = 0; i < ConsoleEndpoint::kKeyQueueSize + 10 + 100; ++i) {
    Keystroke key;
    ASSERT_TRUE(NextKey(key)) << i;
    ASSERT_TRUE(key.scan == 0x01 || key.scan == 0x02) << i;
    ASSERT_EQ(key.ascii, taken[key.scan]++) << i;
  }
  EXPECT_EQ(taken[0x01], ConsoleEndpoint::kKeyQueueSize + 10);
  EXPECT_EQ(taken[0x02], 100);
  Service();
  // With the keys out of the way, the input held back arrives complete and just once.
  EXPECT_EQ(shell.input, "echo hi\rexit\r");
  endpoint.EndShell();
}

TEST_F(ConsoleEndpointTest, EveryShellEndsWithTheWholeScreenHoweverFarBehindTheViewerIs) {
  ASSERT_TRUE(endpoint.Start());
  auto viewer = Attach();
  RecordingShell shell;
  const int index = IndexOf(*viewer);
  // The viewer reads nothing while shells come and go and the screen changes.
  int begun = 0;
  for (int cycle = 0; cycle < 80; ++cycle) {
    // The remainder keeps the row within the 25 there are, and the number makes each round's
    // screen differ from the last.
    Write(0, cycle % 25, ("cycle " + std::to_string(cycle)).c_str());
    endpoint.Present(image);
    // May refuse while the viewer is too far behind. Only the shells that did begin are counted,
    // and the frames are held against that count later.
    if (!endpoint.BeginShell(index, shell)) continue;
    ++begun;
    const std::string output = "output of shell " + std::to_string(cycle) + "\n";
    // The sender has to ask for room first; output that does not fit is skipped in this test.
    if (endpoint.ShellRoom() >= output.size())
      endpoint.SendShellOutput({reinterpret_cast<const uint8_t*>(output.data()), output.size()});
    endpoint.EndShell();
  }
  EXPECT_GT(begun, 0);
  EXPECT_EQ(endpoint.viewerCount(), 1);
  // Then it reads everything.
  viewer->types.clear();
  // Reading empties the socket, and the next look lets the endpoint send more of what it held
  // back, so it takes many rounds to drain the backlog.
  for (int round = 0; round < 200; ++round) {
    Service();
    viewer->Receive();
  }
  int begins = 0;
  int ends = 0;
  bool inShell = false;
  bool screenDue = false;
  // Replays the frame types as a small state machine. A SHELL_END makes a whole screen due and
  // only a SCREEN settles it. A CHANGES frame before that would be applied to a picture the shell
  // has overwritten, and a new shell may not begin while the screen is due.
  for (const uint8_t type : viewer->types) {
    if (type == protocol::frame::kShellBegin) {
      EXPECT_FALSE(inShell || screenDue) << "a shell began before the last one was over";
      inShell = true;
      ++begins;
    } else if (type == protocol::frame::kShellEnd) {
      EXPECT_TRUE(inShell);
      inShell = false;
      screenDue = true;
      ++ends;
    } else if (type == protocol::frame::kScreen) {
      screenDue = false;
    } else if (type == protocol::frame::kChanges) {
      EXPECT_FALSE(screenDue) << "changes in place of the whole screen after a shell";
    }
  }
  EXPECT_EQ(begins, begun);
  EXPECT_EQ(ends, begun);
  EXPECT_FALSE(screenDue);
  EXPECT_TRUE(viewer->screen == Expected());
}

TEST_F(ConsoleEndpointTest, AConnectionThatSaysNoHelloIsLetGoAfterAFewSeconds) {
  ASSERT_TRUE(endpoint.Start());
  // With nothing pending there is no time at which the endpoint wants to be woken.
  EXPECT_EQ(endpoint.WakeMicros(), INT64_MAX);
  SaidLines log(sim);
  // Every place taken by connections that never finish a HELLO.
  std::vector<std::unique_ptr<TestViewer>> silent;
  // The type and the first length byte only. Such a start must not stop the clock that runs
  // against a silent connection.
  const std::vector<uint8_t> halfAHello = {protocol::frame::kHello, 2};
  for (int i = 0; i < ConsoleEndpoint::kMaxViewers; ++i) {
    silent.push_back(std::make_unique<TestViewer>(endpoint.socketPath()));
    if (i % 2) silent.back()->SendRaw(halfAHello);
    Service();
  }
  EXPECT_EQ(endpoint.viewerCount(), ConsoleEndpoint::kMaxViewers);
  // The clock stood still while all of them connected, so one deadline holds for the lot.
  EXPECT_EQ(endpoint.WakeMicros(), sim.now() + ConsoleEndpoint::kHelloMicros);
  // One microsecond before the deadline every connection still has its place; at the deadline
  // itself they all lose it.
  sim.WaitUntil(sim.now() + ConsoleEndpoint::kHelloMicros - 1);
  Service();
  EXPECT_EQ(endpoint.viewerCount(), ConsoleEndpoint::kMaxViewers);
  sim.WaitUntil(sim.now() + 1);
  Service();
  EXPECT_EQ(endpoint.viewerCount(), 0);
  for (auto& connection : silent) {
    EXPECT_FALSE(connection->Receive());
    EXPECT_NE(connection->text.find("no HELLO within 3 s"), std::string::npos) << connection->text;
  }
  EXPECT_NE(log.Take().find("dropped a viewer"), std::string::npos);
  // The sysop gets in.
  auto viewer = Attach();
  EXPECT_EQ(viewer->types,
            (std::vector<uint8_t>{protocol::frame::kInfo, protocol::frame::kScreen}));
}

// The uid the pretended kernel reports for every peer.
uid_t gPretendedUid = 0;
// Asks the kernel first and replaces only the uid. The process id stays the real one, which is
// this process, and a failed lookup stays a failure.
bool PretendedPeer(int fd, ConsolePeer& peer) {
  if (!KernelConsolePeer(fd, peer)) return false;
  peer.uid = gPretendedUid;
  return true;
}

TEST_F(ConsoleEndpointTest, OnlyTheDoorsOwnUserOrRootMayConnect) {
  ASSERT_TRUE(endpoint.Start());
  endpoint.SetPeerLookup(PretendedPeer);
  struct Case {
    const char* who;
    uid_t uid;
    bool accepted;
  };
  const uid_t own = geteuid();
  // Any uid but our own and 0 will do for the stranger. As root our own uid is 0, so a fixed other
  // one is taken.
  const Case cases[] = {
      {"the door's own user", own, true},
      {"root", 0, true},
      {"another user", own == 0 ? 65534u : own + 1, false},
  };
  for (const Case& c : cases) {
    gPretendedUid = c.uid;
    SaidLines log(sim);
    TestViewer viewer(endpoint.socketPath());
    Service();
    // A refused peer is let go as it connects, before it can say anything.
    if (c.accepted) viewer.Hello(protocol::kModeQuery);
    Service();
    EXPECT_FALSE(viewer.Receive()) << c.who;
    ASSERT_EQ(viewer.types.size(), 1u) << c.who;
    const std::string said = log.Take();
    if (c.accepted) {
      EXPECT_EQ(viewer.types[0], protocol::frame::kInfo) << c.who;
      EXPECT_EQ(said, "") << c.who;
    } else {
      EXPECT_EQ(viewer.types[0], protocol::frame::kError) << c.who;
      EXPECT_NE(viewer.text.find("another user"), std::string::npos) << c.who;
      EXPECT_NE(said.find("refused a viewer of uid " + std::to_string(c.uid) + " (pid " +
                          std::to_string(getpid()) + ")"),
                std::string::npos)
          << c.who << ": " << said;
    }
    EXPECT_EQ(endpoint.viewerCount(), 0) << c.who;
  }
}

TEST_F(ConsoleEndpointTest, AFloodOfRefusalsIsSaidAFewTimesThenCounted) {
  ASSERT_TRUE(endpoint.Start());
  endpoint.SetPeerLookup(PretendedPeer);
  gPretendedUid = geteuid() == 0 ? 65534u : geteuid() + 1;
  SaidLines log(sim);
  // Splits what was said since the last call into lines. Take ends each line with a newline, so
  // the search always finds one.
  auto lines = [&log] {
    std::vector<std::string> said;
    const std::string text = log.Take();
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      said.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return said;
  };
  const int64_t first = sim.now();
  // One refusal per millisecond, so the flood lasts one simulated second.
  for (int i = 0; i < 1000; ++i) {
    TestViewer refused(endpoint.socketPath());
    Service();
    ASSERT_FALSE(refused.Receive()) << i;
    sim.WaitUntil(sim.now() + 1000);
  }
  std::vector<std::string> said = lines();
  ASSERT_EQ(said.size(), static_cast<std::size_t>(ConsoleEndpoint::kRefusalsSaid));
  for (const std::string& line : said) EXPECT_NE(line.find("refused a viewer of uid"), line.npos);
  // The period is counted from the first refusal, not the last, so a steady flood cannot put off
  // the summary.
  EXPECT_EQ(endpoint.WakeMicros(), first + ConsoleEndpoint::kRefusalQuietMicros);
  sim.WaitUntil(first + ConsoleEndpoint::kRefusalQuietMicros);
  Service();
  said = lines();
  // 1000 refusals less the 995 counted here leave five said one by one, which ties kRefusalsSaid
  // to 5.
  EXPECT_EQ(said, std::vector<std::string>{"quorvane: console: 995 more connections refused or "
                                           "dropped, not said one by one"});
  EXPECT_EQ(endpoint.WakeMicros(), INT64_MAX);
  // Later ones are said again; what is left uncounted at the end is said then.
  for (int i = 0; i < ConsoleEndpoint::kRefusalsSaid + 2; ++i) {
    TestViewer refused(endpoint.socketPath());
    Service();
  }
  // Stop does not wait for the period to run out: it says at once the count of two that went over
  // the limit.
  endpoint.Stop();
  said = lines();
  ASSERT_EQ(said.size(), static_cast<std::size_t>(ConsoleEndpoint::kRefusalsSaid + 1));
  EXPECT_EQ(said.back(),
            "quorvane: console: 2 more connections refused or dropped, not said one by one");
  endpoint.SetPeerLookup(KernelConsolePeer);
}

TEST_F(ConsoleEndpointTest, AViewerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  ASSERT_TRUE(endpoint.Start());
  // Let another user reach the socket at all: only the peer check stands in the way then.
  chmod((temp / "console").c_str(), 0711);
  chmod(temp.path().c_str(), 0711);
  chmod(endpoint.socketPath(), 0666);
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    // The group goes first, because without root's uid the process could no longer change it. The
    // exit codes 2, 3 and 4 tell the parent which step failed, and _exit leaves the copied
    // fixture's destructors unrun.
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    TestViewer viewer(endpoint.socketPath());
    if (!viewer.connected()) _exit(3);
    viewer.Hello(protocol::kModeAttach);
    uint8_t bytes[512];
    const ssize_t got = recv(viewer.fd(), bytes, sizeof(bytes), 0);
    // The child passes on the raw frame, so the parent can do the checks where the test framework
    // reports them.
    if (got > 0 && write(report[1], bytes, got) != got) _exit(4);
    _exit(0);
  }
  // The parent's copy of the writing end has to go, or the read below would block for good if the
  // child wrote nothing.
  close(report[1]);
  SaidLines log(sim);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) Service();
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  uint8_t bytes[512];
  const ssize_t got = read(report[0], bytes, sizeof(bytes));
  close(report[0]);
  // The first three bytes are the frame's type and length, so there must be more than three for
  // any text to follow.
  ASSERT_GT(got, 3);
  EXPECT_EQ(bytes[0], protocol::frame::kError);
  EXPECT_NE(std::string(bytes + 3, bytes + got).find("another user"), std::string::npos);
  const std::string said = log.Take();
  EXPECT_NE(said.find("refused a viewer of uid 65534"), std::string::npos) << said;
  EXPECT_EQ(endpoint.viewerCount(), 0);
}

TEST_F(ConsoleEndpointTest, WithoutAUsableDirectoryTheDoorSaysSoOnce) {
  temp.Write("file", "x");
  struct Case {
    const char* what;
    std::string directory;
    const char* said;
  };
  const Case cases[] = {
      {"unwritable", temp / "file/console", "Not a directory"},
      {"too long for a socket", temp / std::string(120, 'd'), "too long for a socket"},
  };
  for (const Case& c : cases) {
    // Only the long directory is made. It is usable in itself, so the length of the socket's path
    // is the one thing left to complain about.
    if (c.directory.size() > 120) mkdir(c.directory.c_str(), 0700);
    SimulatedHost host;
    host.SetAttached(false);
    host.SetEnv("QUORVANE_CONSOLE_DIR", c.directory);
    ConsoleEndpoint unavailable(host, host, host, host.host().lines);
    SaidLines log(host);
    EXPECT_FALSE(unavailable.Start()) << c.what;
    // Starting again fails again but must not repeat the message, and neither must AwaitSysop.
    EXPECT_FALSE(unavailable.Start()) << c.what;
    unavailable.AwaitSysop();
    const std::string said = log.Take();
    EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    EXPECT_NE(said.find("attach cannot reach this door"), std::string::npos) << c.what;
    // Searches again from one past the first hit; finding nothing means it was said once.
    EXPECT_EQ(said.find("attach cannot", said.find("attach cannot") + 1), std::string::npos)
        << c.what << ": said more than once: " << said;
    EXPECT_EQ(said.find("waiting for the sysop"), std::string::npos) << c.what;
  }
  SimulatedHost off;
  off.SetAttached(false);  // so that anything said would be seen
  off.SetEnv("QUORVANE_CONSOLE", "off");
  // Turned off on purpose is no failure: Start returns false here too, but without a word.
  ConsoleEndpoint none(off, off, off, off.host().lines);
  SaidLines log(off);
  EXPECT_FALSE(none.Start());
  EXPECT_EQ(log.Take(), "");
}

TEST_F(ConsoleEndpointTest, AStaleSocketIsClearedAndAHeadlessLocalSessionSaysHowToAttach) {
  // A dead door's socket, and one for this very process id from before.
  mkdir((temp / "console").c_str(), 0700);
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  // The socket under our own id is the harder one: bind fails on a path that exists, so Start can
  // succeed only if it removes that file first.
  for (const pid_t pid : {dead, getpid()}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address;
    socklen_t length;
    console_directory::MakeAddress(console_directory::SocketPath(temp / "console", pid), address,
                                   length);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), length), 0);
    close(fd);
  }
  SaidLines log(sim);
  ASSERT_TRUE(endpoint.Start());
  EXPECT_FALSE(temp.Exists("console/" + std::to_string(dead) + ".sock"));
  TestViewer viewer(endpoint.socketPath());
  EXPECT_TRUE(viewer.connected());
  endpoint.AwaitSysop();
  // The second call must add nothing: the text expected below has the line once.
  endpoint.AwaitSysop();
  EXPECT_EQ(log.Take(),
            "quorvane: waiting for the sysop: quorvane attach " + std::to_string(getpid()) + "\n");
}

// The console directory moved away and a link to another directory put in
// its place while the door runs: the door's end removes its own socket, and
// nothing of that name anywhere else.
TEST_F(ConsoleEndpointTest, TheSocketGoesFromTheDirectoryCheckedWhateverItsPathNowLeadsTo) {
  mkdir((temp / "runtime").c_str(), 0700);
  mkdir((temp / "elsewhere").c_str(), 0700);
  sim.SetEnv("QUORVANE_CONSOLE_DIR", temp / "runtime/console");
  ASSERT_TRUE(endpoint.Start());
  const std::string name = std::to_string(getpid()) + ".sock";
  // A file of the very name the endpoint will remove, put where the old path is about to lead.
  temp.Write("elsewhere/" + name, "another user's file");
  ASSERT_EQ(rename((temp / "runtime/console").c_str(), (temp / "runtime/moved").c_str()), 0);
  ASSERT_EQ(symlink((temp / "elsewhere").c_str(), (temp / "runtime/console").c_str()), 0);
  ASSERT_TRUE(temp.Exists("runtime/moved/" + name));
  // Reaching the socket by its old path would now delete the file in elsewhere, so the removal has
  // to go through the directory opened at Start.
  endpoint.Stop();
  EXPECT_FALSE(temp.Exists("runtime/moved/" + name));
  EXPECT_EQ(temp.Read("elsewhere/" + name), "another user's file");
}

TEST_F(ConsoleEndpointTest, StartingConnectsToNoOtherDoor) {
  // Another door, alive and listening: a start that knocked would wake it.
  mkdir((temp / "console").c_str(), 0700);
  // Keeps the other process alive for as long as the test needs it: its read returns only when the
  // parent closes the writing end.
  int hold[2];
  ASSERT_EQ(pipe(hold), 0);
  const pid_t other = fork();
  if (other == 0) {
    char byte;
    // The child has to close its own copy of the writing end, or its read would never see the end
    // of the pipe.
    close(hold[1]);
    [[maybe_unused]] const ssize_t got = read(hold[0], &byte, 1);
    _exit(0);
  }
  close(hold[0]);
  // The socket belongs to this process but bears the child's id, so to the endpoint it is the
  // socket of a live door.
  const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address;
  socklen_t length;
  const std::string otherPath = console_directory::SocketPath(temp / "console", other);
  console_directory::MakeAddress(otherPath, address, length);
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), length), 0);
  ASSERT_EQ(listen(listening, 4), 0);

  ASSERT_TRUE(endpoint.Start());
  // A listening socket becomes readable when a connection waits to be taken, so a poll result of 0
  // means that Start did not connect.
  pollfd knocked{listening, POLLIN, 0};
  EXPECT_EQ(poll(&knocked, 1, 0), 0);
  EXPECT_TRUE(temp.Exists("console/" + std::to_string(other) + ".sock"));

  close(listening);
  // Lets the child go, and has to come before the wait, which would otherwise never end.
  close(hold[1]);
  waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace quorvane::host
