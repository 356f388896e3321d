#pragma once
// Many door processes at once against one node tree: node N has its own
// directory with door.cfg, DOOR.SYS, QUORVANE.MNU and NWORK/DOORS.TMP; every node's
// NWORK/CALLERS.LOG is a hard link to one log. Each node runs the whole door
// in a process of its own (fork, then the program on a simulated host, real
// files and locks) and chooses language N. Header-only, so the benchmarks can
// use it without the test support library.

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/sim/simulated_host.h"
#include "selector/program.h"

namespace quorvane::testing {

struct NodeTreeRun {
  std::vector<int> exitCodes;  // by node, 1-based node N at index N-1
  double seconds = 0;          // from the common start to the last exit
};

class NodeTree {
 public:
  explicit NodeTree(int nodes) : nodes_(nodes) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-nodes-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    std::string menu;
    for (int n = 1; n <= nodes_; ++n) menu += "Language " + std::to_string(n) + ",0\r\n";
    Write(root_ / "CALLERS.LOG", "Callers log\r\n");
    for (int n = 1; n <= nodes_; ++n) {
      const std::filesystem::path node = NodeDir(n);
      std::filesystem::create_directories(node / "NWORK");
      Write(node / "door.cfg", "GAP\r\n" + node.string() + "\r\n\r\n\r\n0\r\n");
      Write(node / "QUORVANE.MNU", menu);
      Write(node / "DOOR.SYS", LocalDoorSys(n));
      Write(node / "NWORK/DOORS.TMP", std::string(42, '\0'));
      std::filesystem::create_hard_link(root_ / "CALLERS.LOG", node / "NWORK/CALLERS.LOG");
    }
  }
  ~NodeTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  NodeTree(const NodeTree&) = delete;
  NodeTree& operator=(const NodeTree&) = delete;

  std::filesystem::path NodeDir(int n) const { return root_ / ("NODE" + std::to_string(n)); }
  std::string Log() const { return Read(root_ / "CALLERS.LOG"); }
  std::string DoorRecord(int n) const { return Read(NodeDir(n) / "NWORK/DOORS.TMP"); }

  // Starts every node, lets them go at the same moment, waits for all.
  NodeTreeRun RunAll() const {
    int gate[2];
    if (::pipe(gate) != 0) std::abort();
    std::vector<pid_t> children;
    for (int n = 1; n <= nodes_; ++n) {
      const pid_t pid = ::fork();
      if (pid < 0) std::abort();
      if (pid == 0) {
        ::close(gate[1]);
        char ignored;
        [[maybe_unused]] const ssize_t opened = ::read(gate[0], &ignored, 1);  // the gate opens
        ::_exit(RunNode(n));
      }
      children.push_back(pid);
    }
    ::close(gate[0]);
    const auto start = std::chrono::steady_clock::now();
    ::close(gate[1]);
    NodeTreeRun run;
    for (const pid_t pid : children) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      run.exitCodes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
  }

 private:
  int RunNode(int n) const {
    std::filesystem::current_path(NodeDir(n));
    host::SimulatedHost sim;
    // Virtual time would spend the door's wait for another node's log lock in
    // no real time at all; each wait first lets the holder finish for real.
    const int log = ::open("NWORK/CALLERS.LOG", O_RDONLY | O_CLOEXEC);
    sim.beforeEachWait = [log] { WaitForLogLockFree(log); };
    // NonStop at the first paging prompt, then the node's own language.
    const std::string node = std::to_string(n);
    sim.TypeKeys("N" + node + "\r", host::SimulatedHost::kSecond);
    const char* argv[] = {"quorvane", "door.cfg"};
    return RunProgram(sim.host(), 2, argv);
  }
  // Yields while another node holds its lock on the log's bytes (only the
  // data bytes: the sharing marks far above them stay held while a node has
  // the log open). Only looks: a lock taken here would refuse the others.
  static void WaitForLogLockFree(int log) {
    for (;;) {
      struct flock probe = {};
      probe.l_type = F_RDLCK;
      probe.l_whence = SEEK_SET;
      probe.l_len = 0xFFFFFFFF;
      if (::fcntl(log, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return;
      ::sched_yield();
    }
  }
  // A local caller (COM0) with an hour left, one per node.
  static std::string LocalDoorSys(int n) {
    const char* lines[] = {"COM0:",     "0",        "8",        "1",        "Y",
                           "Y",         "Y",        "Y",        "1",        nullptr,
                           "SOMEWHERE", "555-1212", "555-1212", "PASSWORD", "0",
                           "1",         "01/01/95", "3600",     "60",       "GR"};
    std::string text;
    for (const char* line : lines) text += (line ? line : "CALLER " + std::to_string(n)) + "\r\n";
    return text;
  }
  static void Write(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  int nodes_;
  std::filesystem::path root_;
};

}  // namespace quorvane::testing
