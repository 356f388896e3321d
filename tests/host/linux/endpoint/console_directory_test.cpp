/*
 * Checks how Resolve chooses the console directory from the environment, makes or refuses it, and
 * how the sockets in it, named after process ids, are addressed, listed and swept. With true as
 * its second argument Resolve makes a missing directory; with false it only looks. The tests bind
 * real sockets and fork short-lived children, because a socket's fate depends on whether its
 * process is alive. A ready Directory carries a descriptor, and later work goes through that
 * descriptor, not through the path.
 */
#include "host/linux/endpoint/console_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "support/temp_dir.h"

namespace quorvane::host::console_directory {
namespace {

using testing::TempDir;

using Values = std::map<std::string, std::string>;

// Like getenv, it tells a name that is not set (nullptr) from one set to nothing (an empty
// string). The pointer stays good only while this object lives, and the tests pass it as a
// temporary that ends with the statement calling Resolve.
class MapEnvironment : public Environment {
 public:
  explicit MapEnvironment(Values values) : values_(std::move(values)) {}
  const char* Get(const char* name) const override {
    const auto found = values_.find(name);
    return found == values_.end() ? nullptr : found->second.c_str();
  }

 private:
  std::map<std::string, std::string> values_;
};

// The directory `path` as Resolve hands it out.
Directory Opened(const std::string& path) {
  // With false a missing directory is not made, so the result is then not ready.
  return Resolve(MapEnvironment(Values{{"QUORVANE_CONSOLE_DIR", path}}), false);
}

// lstat reports on a link itself, not its target, and a path that is missing gives 0. The mask
// keeps the setuid, setgid and sticky bits, so a match with 0700 rules those out too.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(ConsoleDirectoryTest, TheEnvironmentChoosesTheDirectory) {
  TempDir temp;
  const std::string fallback = "/tmp/quorvane-" + std::to_string(geteuid());
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string expected;
  };
  const Case cases[] = {
      {"the setting wins",
       {{"QUORVANE_CONSOLE_DIR", temp / "chosen"}, {"XDG_RUNTIME_DIR", temp.path()}},
       temp / "chosen"},
      {"a trailing slash is dropped",
       {{"QUORVANE_CONSOLE_DIR", temp / "chosen/"}},
       temp / "chosen"},
      {"the runtime directory", {{"XDG_RUNTIME_DIR", temp.path()}}, temp / "quorvane"},
      {"an empty setting is no setting",
       {{"QUORVANE_CONSOLE_DIR", ""}, {"XDG_RUNTIME_DIR", temp.path()}},
       temp / "quorvane"},
      {"a relative runtime directory is not used", {{"XDG_RUNTIME_DIR", "run"}}, fallback},
      {"neither", {}, fallback},
  };
  for (const Case& c : cases) {
    // Asking with false matters here: the fallback lies in the real /tmp and must not be made by a
    // test. The problem text starts with the path and a colon, so cutting at the first colon gives
    // the path chosen.
    const Directory directory = Resolve(MapEnvironment(c.environment), false);
    // A directory that is not there yet is still the one chosen; its problem names it.
    const std::string chosen = directory.state == Directory::State::kReady
                                   ? directory.path
                                   : directory.problem.substr(0, directory.problem.find(':'));
    EXPECT_EQ(chosen, c.expected) << c.what;
  }
  // Off wins even when asked to make the directory, and it has a state apart from an unusable one.
  const Directory off = Resolve(MapEnvironment(Values{{"QUORVANE_CONSOLE", "off"}}), true);
  EXPECT_EQ(off.state, Directory::State::kOff);
}

TEST(ConsoleDirectoryTest, MadeForThisUserAlone) {
  TempDir temp;
  const Directory made =
      Resolve(MapEnvironment(Values{{"QUORVANE_CONSOLE_DIR", temp / "console"}}), true);
  ASSERT_EQ(made.state, Directory::State::kReady) << made.problem;
  EXPECT_EQ(ModeOf(temp / "console"), 0700u);
  // Again: the directory is there already and fine.
  EXPECT_EQ(Resolve(MapEnvironment(Values{{"QUORVANE_CONSOLE_DIR", temp / "console"}}), true).state,
            Directory::State::kReady);
}

TEST(ConsoleDirectoryTest, AnUnsafeOrUnusableDirectoryIsNeverUsedNorChanged) {
  TempDir temp;
  temp.MakeDirectory("open");
  // An explicit chmod sets the exact mode, since the umask does not apply to it.
  chmod((temp / "open").c_str(), 0755);
  temp.MakeDirectory("group");
  chmod((temp / "group").c_str(), 0770);
  temp.Write("file", "x");
  temp.MakeDirectory("real");
  chmod((temp / "real").c_str(), 0700);
  // The target would pass on its own, so only the link can be the ground for refusal.
  ASSERT_EQ(symlink((temp / "real").c_str(), (temp / "link").c_str()), 0);
  temp.MakeDirectory("theirs");
  chmod((temp / "theirs").c_str(), 0700);
  // Giving a directory away needs privilege, so the case of another owner runs only where this
  // works.
  const bool canChown = chown((temp / "theirs").c_str(), 65534, 65534) == 0;
  struct Case {
    const char* what;
    std::string path;
    const char* problem;
  };
  const Case cases[] = {
      {"open to others", temp / "open", "open to other users"},
      {"open to the group", temp / "group", "open to other users"},
      {"a file", temp / "file", "not a directory"},
      {"a symbolic link to a good directory", temp / "link", "not a directory"},
      {"under a file: cannot be made", temp / "file/console", "Not a directory"},
      {"under a missing directory", temp / "missing/console", "No such file"},
  };
  for (const Case& c : cases) {
    const Directory directory =
        Resolve(MapEnvironment(Values{{"QUORVANE_CONSOLE_DIR", c.path}}), true);
    EXPECT_EQ(directory.state, Directory::State::kUnavailable) << c.what;
    EXPECT_NE(directory.problem.find(c.path), std::string::npos)
        << c.what << ": " << directory.problem;
    EXPECT_NE(directory.problem.find(c.problem), std::string::npos)
        << c.what << ": " << directory.problem;
  }
  // A directory that is too open is refused, not tightened: its mode is still what the test set.
  EXPECT_EQ(ModeOf(temp / "open"), 0755u);
  if (canChown) {
    const Directory theirs =
        Resolve(MapEnvironment(Values{{"QUORVANE_CONSOLE_DIR", temp / "theirs"}}), true);
    EXPECT_EQ(theirs.state, Directory::State::kUnavailable);
    EXPECT_NE(theirs.problem.find("another user"), std::string::npos) << theirs.problem;
  }
}

TEST(ConsoleDirectoryTest, SocketAddressesThatDoNotFitAreRefused) {
  sockaddr_un address;
  socklen_t length = 0;
  // On Linux sun_path has 108 bytes, so 107 characters and the terminator fit and 108 do not. The
  // length reported counts the terminator.
  const std::size_t room = sizeof(address.sun_path);
  EXPECT_TRUE(MakeAddress(std::string(room - 1, 'a'), address, length));
  EXPECT_EQ(length, offsetof(sockaddr_un, sun_path) + room);
  EXPECT_FALSE(MakeAddress(std::string(room, 'a'), address, length));
  EXPECT_FALSE(MakeAddress("", address, length));
  EXPECT_TRUE(MakeAddress("/run/user/1000/quorvane/12345.sock", address, length));
  EXPECT_STREQ(address.sun_path, "/run/user/1000/quorvane/12345.sock");
  EXPECT_EQ(SocketPath("/run/q", 12345), "/run/q/12345.sock");
}

// A socket bound at `path`, listening or not.
int BoundSocket(const std::string& path, bool listening) {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, address, length)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Binding creates the socket file and closing the descriptor leaves it there, which is how the
  // tests make stale sockets.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) return -1;
  if (listening) listen(fd, 4);
  return fd;
}

// The child must be reaped: until then it is a zombie whose id still looks alive to a signal
// check.
pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST(ConsoleDirectoryTest, StaleSocketsAreRemovedLiveOnesListed) {
  TempDir temp;
  const std::string dir = temp.path();
  const pid_t dead = DeadPid();
  // The test's own process plays the live door: its id exists and its socket listens.
  const int live = BoundSocket(SocketPath(dir, getpid()), true);
  const int deadOne = BoundSocket(SocketPath(dir, dead), true);  // still listening, process gone
  close(deadOne);
  // pid 1 is alive but is no door: nothing listens on its socket.
  const int reused = BoundSocket(SocketPath(dir, 1), false);
  close(reused);
  temp.Write("notes.txt", "x");
  // The name fits the pattern of a socket, but the file is not one, so it must survive the
  // listing.
  temp.Write("77.sock", "a plain file is left alone");
  ASSERT_GE(live, 0);

  // Listing also cleans up: the two stale sockets go during this call.
  const std::vector<Session> sessions = ListSessions(Opened(dir));
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].pid, getpid());
  EXPECT_EQ(sessions[0].socketPath, SocketPath(dir, getpid()));
  EXPECT_FALSE(temp.Exists(std::to_string(dead) + ".sock"));
  EXPECT_FALSE(temp.Exists("1.sock"));
  EXPECT_TRUE(temp.Exists("notes.txt"));
  EXPECT_TRUE(temp.Exists("77.sock"));
  close(live);
  EXPECT_TRUE(ListSessions(Opened(temp / "missing")).empty());
}

// The owner of a parent (another user's $XDG_RUNTIME_DIR, after sudo -E)
// moves the checked directory away and puts a link to anywhere in its place:
// what the door and `list` remove is still only what is in the directory checked.
TEST(ConsoleDirectoryTest, ADirectoryReplacedAfterItsCheckLeadsNowhereElse) {
  TempDir temp;
  mkdir((temp / "runtime").c_str(), 0700);
  mkdir((temp / "elsewhere").c_str(), 0700);
  const pid_t dead = DeadPid();
  const Directory directory =
      Resolve(MapEnvironment(Values{{"QUORVANE_CONSOLE_DIR", temp / "runtime/quorvane"}}), true);
  ASSERT_EQ(directory.state, Directory::State::kReady) << directory.problem;
  // A descriptor follows the directory through a rename, while the old path now leads through the
  // link to elsewhere.
  ASSERT_EQ(rename((temp / "runtime/quorvane").c_str(), (temp / "runtime/moved").c_str()), 0);
  ASSERT_EQ(symlink((temp / "elsewhere").c_str(), (temp / "runtime/quorvane").c_str()), 0);
  // The same stale name lies in both places, so a removal that went by path would take the wrong
  // one and show.
  for (const char* where : {"runtime/moved", "elsewhere"}) {
    const int fd = BoundSocket(SocketPath(temp / where, dead), false);
    ASSERT_GE(fd, 0) << where;
    close(fd);
  }
  const std::string name = std::to_string(dead) + ".sock";
  // The two passes try the two functions that remove sockets. Each pass ends by putting a stale
  // socket back for the next to find.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "the door's sweep" : "list");
    if (pass == 0) {
      RemoveSocketsOfGoneProcesses(directory);
    } else {
      EXPECT_TRUE(ListSessions(directory).empty());
    }
    EXPECT_FALSE(temp.Exists("runtime/moved/" + name));
    EXPECT_TRUE(temp.Exists("elsewhere/" + name));
    const int fd = BoundSocket(SocketPath(temp / "runtime/moved", dead), false);
    close(fd);
  }
  // Sockets are reached through the directory itself.
  sockaddr_un address;
  socklen_t length;
  // The address is built from the descriptor, so bind creates the file in the moved directory.
  ASSERT_TRUE(MakeAddressIn(directory.fd, "probe.sock", address, length));
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(probe, reinterpret_cast<const sockaddr*>(&address), length), 0);
  close(probe);
  EXPECT_TRUE(temp.Exists("runtime/moved/probe.sock"));
  EXPECT_FALSE(temp.Exists("elsewhere/probe.sock"));
}

}  // namespace
}  // namespace quorvane::host::console_directory
