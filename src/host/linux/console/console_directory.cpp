#include "host/linux/console/console_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace quorvane::host::console_directory {
namespace {

constexpr const char* kSuffix = ".sock";

std::string Describe(const std::string& path, const char* what) {
  return path + ": " + what;
}

std::string DescribeError(const std::string& path, int error) {
  return Describe(path, std::strerror(error));
}

// Whether nothing listens on the socket at `path` any more.
bool NobodyListens(const std::string& path) {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, address, length)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const bool refused = connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 &&
                       errno == ECONNREFUSED;
  close(fd);
  return refused;
}

// The process id a socket's name stands for, or 0 for a name of another form.
pid_t PidOfName(const char* name) {
  const std::size_t length = std::strlen(name);
  const std::size_t suffix = std::strlen(kSuffix);
  if (length <= suffix || std::strcmp(name + length - suffix, kSuffix) != 0) return 0;
  pid_t pid = 0;
  const char* end = name + length - suffix;
  const auto result = std::from_chars(name, end, pid);
  if (result.ec != std::errc() || result.ptr != end || pid <= 0 || name[0] == '0') return 0;
  return pid;
}

}  // namespace

Directory Resolve(const Environment& environment, bool create) {
  Directory directory;
  const char* off = environment.Get("QUORVANE_CONSOLE");
  if (off && strcasecmp(off, "off") == 0) {
    directory.state = Directory::State::kOff;
    return directory;
  }
  const char* chosen = environment.Get("QUORVANE_CONSOLE_DIR");
  const char* runtime = environment.Get("XDG_RUNTIME_DIR");
  std::string path;
  if (chosen && *chosen) {
    path = chosen;
  } else if (runtime && *runtime == '/') {
    path = std::string(runtime) + "/quorvane";
  } else {
    path = "/tmp/quorvane-" + std::to_string(geteuid());
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();

  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    directory.problem = DescribeError(path, errno);
    return directory;
  }
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    directory.problem = DescribeError(path, errno);
    return directory;
  }
  if (!S_ISDIR(status.st_mode)) {
    directory.problem = Describe(path, "not a directory");
  } else if (status.st_uid != geteuid()) {
    directory.problem = Describe(path, "belongs to another user");
  } else if (status.st_mode & (S_IRWXG | S_IRWXO)) {
    directory.problem = Describe(path, "open to other users (needs mode 0700)");
  } else if (create && access(path.c_str(), W_OK | X_OK) != 0) {
    directory.problem = DescribeError(path, errno);
  } else {
    directory.state = Directory::State::kReady;
    directory.path = path;
  }
  return directory;
}

std::string SocketPath(const std::string& directory, pid_t pid) {
  return directory + "/" + std::to_string(pid) + kSuffix;
}

bool MakeAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
  address = {};
  address.sun_family = AF_UNIX;
  // The path with its terminating zero must fit: a cut one would name another file.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

namespace {

// The sockets in the directory by process id, those of processes that are gone
// removed on the way. With `probe`, a live process id's socket is connected to
// as well and removed when nothing listens (the id now belongs to another
// program).
std::vector<Session> Sweep(const std::string& directory, bool probe) {
  std::vector<Session> sessions;
  DIR* listing = opendir(directory.c_str());
  if (!listing) return sessions;
  while (const dirent* entry = readdir(listing)) {
    const pid_t pid = PidOfName(entry->d_name);
    if (pid == 0) continue;
    const std::string path = directory + "/" + entry->d_name;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) continue;
    // A process of another user under that id (EPERM) cannot be the door that made it.
    const bool alive = kill(pid, 0) == 0;
    if (!alive || (probe && NobodyListens(path))) {
      unlink(path.c_str());
      continue;
    }
    sessions.push_back({pid, path});
  }
  closedir(listing);
  std::sort(sessions.begin(), sessions.end(),
            [](const Session& a, const Session& b) { return a.pid < b.pid; });
  return sessions;
}

}  // namespace

std::vector<Session> ListSessions(const std::string& directory) {
  return Sweep(directory, true);
}

void RemoveSocketsOfGoneProcesses(const std::string& directory) {
  Sweep(directory, false);
}

}  // namespace quorvane::host::console_directory
