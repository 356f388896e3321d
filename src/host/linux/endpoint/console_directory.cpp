/*
 * Picks the user's directory of console sockets, keeps it open, and lists or clears out the
 * sockets in it. Resolve checks owner and mode on an opened descriptor, and a ready Directory owns
 * that descriptor until it is moved from or destroyed. Sweep does the work of both public listing
 * functions relative to the descriptor, so renaming or replacing the path afterwards does not
 * redirect it. It ties each socket to a process through the number in its file name.
 */
#include "host/linux/endpoint/console_directory.h"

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
#include <utility>

namespace quorvane::host::console_directory {
namespace {

constexpr const char* kSuffix = ".sock";

std::string Describe(const std::string& path, const char* what) {
  return path + ": " + what;
}

std::string DescribeError(const std::string& path, int error) {
  return Describe(path, std::strerror(error));
}

// Whether nothing listens any more on the socket `name` of the directory.
bool NobodyListens(int directoryFd, const char* name) {
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddressIn(directoryFd, name, address, length)) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  // Only a refusal counts as nobody there. Other failures, such as EAGAIN from a full backlog,
  // leave the socket in place.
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
  // For "1234.sock" `end` is name + 4 and the result is 1234. "12a.sock" stops short of `end`, a
  // number too large sets `ec`, and "0123.sock" is turned down because SocketName never writes a
  // leading zero.
  const auto result = std::from_chars(name, end, pid);
  if (result.ec != std::errc() || result.ptr != end || pid <= 0 || name[0] == '0') return 0;
  return pid;
}

}  // namespace

// The source keeps its state but its fd becomes -1, so its destructor closes nothing and Sweep
// finds nothing through it.
Directory::Directory(Directory&& other) noexcept
    : state(other.state),
      path(std::move(other.path)),
      problem(std::move(other.problem)),
      fd(other.Release()),
      ofAnotherUser(other.ofAnotherUser),
      owner(other.owner) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd >= 0) close(fd);
    state = other.state;
    path = std::move(other.path);
    problem = std::move(other.problem);
    fd = other.Release();
    ofAnotherUser = other.ofAnotherUser;
    owner = other.owner;
  }
  return *this;
}

Directory::~Directory() {
  if (fd >= 0) close(fd);
}

int Directory::Release() {
  const int released = fd;
  fd = -1;
  return released;
}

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

  // An existing entry is no error here; the checks on the opened descriptor decide whether it will
  // do.
  if (create && mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    directory.problem = DescribeError(path, errno);
    return directory;
  }
  // Checked as opened, and kept: what is checked is what is used.
  const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat status;
  // A symbolic link in the last place ends up here. The trailing slashes had to go first, since
  // with one the link would be followed despite O_NOFOLLOW.
  if (fd < 0 && (errno == ENOTDIR || errno == ELOOP)) {
    directory.problem = Describe(path, "not a directory");
    return directory;
  }
  if (fd < 0 || fstat(fd, &status) != 0) {
    // The message is built before close, which may change errno.
    directory.problem = DescribeError(path, errno);
    if (fd >= 0) close(fd);
    return directory;
  }
  if (!S_ISDIR(status.st_mode)) {
    directory.problem = Describe(path, "not a directory");
  } else if (status.st_uid != geteuid()) {
    directory.problem = Describe(path, "belongs to another user");
    directory.ofAnotherUser = true;
    directory.owner = status.st_uid;
  } else if (status.st_mode & (S_IRWXG | S_IRWXO)) {
    // Mode 0750 leaves 0050 under the mask and is refused; 0700 leaves 0.
    directory.problem = Describe(path, "open to other users (needs mode 0700)");
  } else if (create && faccessat(fd, ".", W_OK | X_OK, 0) != 0) {
    directory.problem = DescribeError(path, errno);
  } else {
    directory.state = Directory::State::kReady;
    directory.path = path;
    // Ownership passes to the result, so this branch returns before the close that the refusals
    // share.
    directory.fd = fd;
    return directory;
  }
  close(fd);
  return directory;
}

std::string SocketPath(const std::string& directory, pid_t pid) {
  return directory + "/" + SocketName(pid);
}

std::string SocketName(pid_t pid) {
  return std::to_string(pid) + kSuffix;
}

bool MakeAddressIn(int directoryFd, const std::string& name, sockaddr_un& address,
                   socklen_t& length) {
  // Unix sockets have no connect relative to a directory, so the path goes through the
  // descriptor's /proc entry. It also stays short however deep the directory lies: descriptor 5
  // and "1234.sock" make 25 characters.
  return MakeAddress("/proc/self/fd/" + std::to_string(directoryFd) + "/" + name, address, length);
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
std::vector<Session> Sweep(const Directory& directory, bool probe) {
  std::vector<Session> sessions;
  if (directory.fd < 0) return sessions;
  // An O_PATH descriptor cannot be read, so the listing needs one of its own.
  const int listingFd = openat(directory.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = listingFd >= 0 ? fdopendir(listingFd) : nullptr;
  if (!listing) {
    // fdopendir takes over the descriptor only when it succeeds; after that closedir closes it.
    if (listingFd >= 0) close(listingFd);
    return sessions;
  }
  while (const dirent* entry = readdir(listing)) {
    const pid_t pid = PidOfName(entry->d_name);
    if (pid == 0) continue;
    struct stat status;
    // Links are not followed, so a link to a socket elsewhere is skipped and not removed.
    if (fstatat(directory.fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISSOCK(status.st_mode))
      continue;
    // A process of another user under that id (EPERM) cannot be the door that made it.
    const bool alive = kill(pid, 0) == 0;
    if (!alive || (probe && NobodyListens(directory.fd, entry->d_name))) {
      unlinkat(directory.fd, entry->d_name, 0);
      continue;
    }
    sessions.push_back({pid, directory.path + "/" + entry->d_name});
  }
  closedir(listing);
  // readdir gives no particular order.
  std::sort(sessions.begin(), sessions.end(),
            [](const Session& a, const Session& b) { return a.pid < b.pid; });
  return sessions;
}

}  // namespace

std::vector<Session> ListSessions(const Directory& directory) {
  return Sweep(directory, true);
}

void RemoveSocketsOfGoneProcesses(const Directory& directory) {
  Sweep(directory, false);
}

}  // namespace quorvane::host::console_directory
