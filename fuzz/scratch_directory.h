#pragma once
// One scratch directory for the whole fuzzing process (on /dev/shm where there
// is one, so a run costs no disk), removed at the process's end, and a scope
// that makes it the current directory while a run goes on.

#include <string>
#include <string_view>

namespace quorvane::fuzzing {

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  // `name` is relative to the directory; its directories must exist.
  void Write(std::string_view name, std::string_view bytes) const;
  void MakeDirectory(std::string_view name) const;
  // The whole file; false when it cannot be read.
  bool Read(std::string_view name, std::string& bytes) const;

 private:
  std::string path_;
};

// The process's scratch directory, made on first use.
ScratchDirectory& Scratch();

// The scratch directory is the current directory while a run goes on, as a
// BBS starts the door in its node directory; the fuzzer's own is kept.
class InsideScratch {
 public:
  InsideScratch();
  ~InsideScratch();
  InsideScratch(const InsideScratch&) = delete;
  InsideScratch& operator=(const InsideScratch&) = delete;

 private:
  int previous_;
};

}  // namespace quorvane::fuzzing
