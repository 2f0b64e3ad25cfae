/*
 * Gives a test a file system small enough to fill, or the reason why none could be mounted.
 */
#include "tests/support/small_output.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ferrox::testing {

SmallOutput::SmallOutput(std::uint64_t bytes) : mountPoint_(dir_ / "mnt") {
  std::filesystem::create_directory(mountPoint_);
  if (::geteuid() != 0) {
    why_ = "mounting a small tmpfs needs root";
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("tmpfs mount refused: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallOutput::~SmallOutput() {
  // Runs before dir_ is destroyed, so the folder is detached from the tmpfs before its removal,
  // even with files still open.
  if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace ferrox::testing
