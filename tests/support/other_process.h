#pragma once
// Another process holding a file open through its own DOS file table, the way
// another node of the BBS would, until the object is destroyed.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quorvane::testing {

class OtherProcessHolding {
 public:
  // Opens `path` with DOS open mode `mode` in a child process (or with DOS
  // create when `create` is set) and keeps it open.
  OtherProcessHolding(const std::string& path, uint8_t mode, bool create = false);
  // Additionally takes a lock on the whole file (DOS lock region).
  static OtherProcessHolding Locked(const std::string& path);
  ~OtherProcessHolding();
  OtherProcessHolding(const OtherProcessHolding&) = delete;
  OtherProcessHolding& operator=(const OtherProcessHolding&) = delete;
  OtherProcessHolding(OtherProcessHolding&& other) noexcept;

  // Whether the child's open succeeded.
  bool holding() const { return holding_; }

 private:
  OtherProcessHolding(const std::string& path, uint8_t mode, bool create, bool lock);
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

}  // namespace quorvane::testing
