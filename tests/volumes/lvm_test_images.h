#pragma once

#include <unistd.h>

#include <atomic>
#include <string>

#include "tests/support/test_env.h"

namespace ferrox::testing {

// Physical volumes made by the LVM2 tools on loop devices over files: two
// volumes of one volume group, each kept as an image of its own, and the
// same two written into the two 0x8E partitions of an MBR image. The loop
// devices are detached before the constructor returns. Needs root and a
// free loop device; otherwise ok() is false and reason() says why.
class LvmTestImages {
 public:
  LvmTestImages() {
    static std::atomic<int> counter{0};
    vgName_ = "ferroxtree" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
    pv1 = (dir_ / "pv1.img").string();
    pv2 = (dir_ / "pv2.img").string();
    disk = (dir_ / "disk.img").string();
    if (::geteuid() != 0) {
      reason_ = "loop devices need root";
      return;
    }
    const std::string script =
        "set -e; export PATH=\"$PATH:/usr/sbin:/sbin\" LVM_SUPPRESS_FD_WARNINGS=1; cd '" + dir_.path().string() +
        "'; command -v pvcreate >/dev/null; truncate -s 8M pv1.img pv2.img; loops=;"
        " trap 'for l in $loops; do losetup -d $l; done' EXIT;"
        " l1=$(losetup -f --show pv1.img); loops=$l1; l2=$(losetup -f --show pv2.img); loops=\"$l1 $l2\";"
        " pvcreate -q -y -ff $l1 $l2; vgcreate -q -y " +
        vgName_ +
        " $l1 $l2;"
        " truncate -s 20M disk.img;"
        " printf 'label: dos\\nstart=2048, size=16384, type=8e\\nstart=18432, size=16384, type=8e\\n'"
        " | sfdisk -q disk.img;"
        " dd if=pv1.img of=disk.img bs=512 seek=2048 conv=notrunc,sparse status=none;"
        " dd if=pv2.img of=disk.img bs=512 seek=18432 conv=notrunc,sparse status=none";
    if (RunCommand("( " + script + " ) >/dev/null 2>&1") != 0) reason_ = "the LVM2 tools could not build the volumes";
  }

  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

  std::string pv1, pv2, disk;

 private:
  TempDir dir_;
  std::string vgName_;
  std::string reason_;
};

}  // namespace ferrox::testing
