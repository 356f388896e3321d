#include "host/linux/viewer/viewer_command.h"

#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/linux/endpoint/console_directory.h"
#include "host/linux/linux_environment.h"
#include "host/linux/viewer/attach_session.h"
#include "host/linux/viewer/session_query.h"
#include "host/linux/viewer/session_table.h"

namespace quorvane::host::viewer {
namespace {

bool Is(const char* argument, const char* command) {
  return std::strcmp(argument, command) == 0;
}

// How wide a table `stream` takes: its terminal's width (80 when the terminal
// does not say), unbounded when it is no terminal (a pipe, a log).
std::size_t TableColumns(std::FILE* stream) {
  const int fd = fileno(stream);
  if (isatty(fd) != 1) return SIZE_MAX;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// The name a command line gives `uid` ("#1000" when it has none).
std::string UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (getpwuid_r(uid, &entry, buffer, sizeof(buffer), &found) == 0 && found) return found->pw_name;
  // Appended, not "#" + text: GCC 12 warns falsely of an overlapping copy
  // inside that concatenation when optimising (GCC bug 105329).
  std::string number = "#";
  number += std::to_string(uid);
  return number;
}

// Root's doors are root's: another user's doors listen in that user's
// directory, which root is not given. For root only, what to run instead.
void SayHowRootSeesOthers(const char* command, const std::string& user,
                          const std::string& arguments = "") {
  if (geteuid() != 0) return;
  std::fprintf(stderr,
               "quorvane %s: root sees the doors of another user as that user: sudo -u %s "
               "quorvane %s%s\n",
               command, user.c_str(), command, arguments.c_str());
}

// The owner of process `pid`; false when there is no such process.
bool ProcessOwner(pid_t pid, uid_t& owner) {
  struct stat status;
  if (stat(("/proc/" + std::to_string(pid)).c_str(), &status) != 0) return false;
  owner = status.st_uid;
  return true;
}

// The console directory, or a message and false.
bool FindDirectory(const char* command, console_directory::Directory& directory) {
  LinuxEnvironment environment;
  // Made when missing: a sysop who never ran a door simply has no sessions.
  directory = console_directory::Resolve(environment, true);
  switch (directory.state) {
    case console_directory::Directory::State::kReady:
      return true;
    case console_directory::Directory::State::kOff:
      std::fprintf(stderr, "quorvane %s: the console is off (QUORVANE_CONSOLE=off)\n", command);
      return false;
    case console_directory::Directory::State::kUnavailable:
      break;
  }
  std::fprintf(stderr, "quorvane %s: no console directory: %s\n", command,
               directory.problem.c_str());
  if (directory.ofAnotherUser) SayHowRootSeesOthers(command, UserName(directory.owner));
  return false;
}

int List() {
  console_directory::Directory directory;
  if (!FindDirectory("list", directory)) return 1;
  const std::vector<SessionAnswer> answers =
      QuerySessions(console_directory::ListSessions(directory));
  if (answers.empty()) {
    std::printf("No door session is running.\n");
  } else {
    std::fputs(SessionTable(answers, TableColumns(stdout)).c_str(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Attach(const char* pidArgument) {
  pid_t pid = 0;
  if (pidArgument) {
    const char* end = pidArgument + std::strlen(pidArgument);
    const auto parsed = std::from_chars(pidArgument, end, pid);
    if (parsed.ec != std::errc() || parsed.ptr != end || pid <= 0) {
      std::fprintf(stderr, "quorvane attach: not a process id: %s\n", pidArgument);
      return 1;
    }
  }
  console_directory::Directory directory;
  if (!FindDirectory("attach", directory)) return 1;
  if (pid != 0) {
    const std::string socket = console_directory::SocketPath(directory.path, pid);
    uid_t owner = 0;
    if (access(socket.c_str(), F_OK) != 0 && ProcessOwner(pid, owner) && owner != geteuid()) {
      std::fprintf(stderr, "quorvane attach: process %d belongs to %s; no door of yours\n",
                   static_cast<int>(pid), UserName(owner).c_str());
      std::string argument = " ";
      argument += std::to_string(pid);
      SayHowRootSeesOthers("attach", UserName(owner), argument);
      return 1;
    }
    return AttachToDoor(pid, socket.c_str());
  }
  // The listing also takes away the sockets of doors that are gone.
  const std::vector<console_directory::Session> sessions =
      console_directory::ListSessions(directory);
  if (sessions.empty()) {
    std::fprintf(stderr, "quorvane attach: no door session is running\n");
    return 1;
  }
  if (sessions.size() > 1) {
    std::fprintf(stderr,
                 "quorvane attach: %zu door sessions are running; name one: quorvane attach "
                 "PID\n",
                 sessions.size());
    std::fputs(SessionTable(QuerySessions(sessions), TableColumns(stderr)).c_str(), stderr);
    return 1;
  }
  const console_directory::Session& only = sessions.front();
  return AttachToDoor(only.pid, only.socketPath.c_str());
}

}  // namespace

bool IsViewerCommand(int argc, char** argv) {
  return argc >= 2 && (Is(argv[1], "list") || Is(argv[1], "attach"));
}

int RunViewerCommand(int argc, char** argv) {
  // A surplus argument, as in "list x", matches neither command and falls through to the usage
  // text.
  if (Is(argv[1], "list") && argc == 2) return List();
  if (Is(argv[1], "attach") && argc <= 3) return Attach(argc == 3 ? argv[2] : nullptr);
  std::fprintf(stderr, "Usage: quorvane list\n       quorvane attach [PID]\n");
  return 1;
}

}  // namespace quorvane::host::viewer
