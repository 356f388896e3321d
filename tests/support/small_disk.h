#pragma once
// A small tmpfs that a test can fill, for full-disk cases; mounted() is false
// where the machine does not allow mounting (the test then skips).

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace quorvane::testing {

class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  // Takes every free block.
  void Fill() const {
    const int fd = ::open((dir_ + "/filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    char block[4096] = {};
    while (::write(fd, block, sizeof(block)) > 0) {
    }
    ::close(fd);
  }

 private:
  std::string dir_;
  bool mounted_ = false;
};

}  // namespace quorvane::testing
