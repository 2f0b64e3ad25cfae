#pragma once

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>

#include "tests/support/test_env.h"

namespace ferrox::testing {

// Physical volumes made by the LVM2 tools on loop devices over files: two
// 16 MiB volumes (extents of 4 MiB from sector 2048) of one volume group,
// with two logical volumes restored from edited metadata:
//   lvdata: one segment, extents 0-2 of the first volume, holding ext4;
//   lvpair: two segments of one extent, extents 0 and 2 of the second.
// Each volume is kept as an image of its own (pv1, pv2), and both are
// written into the two 0x8E partitions (sectors 2048 and 34816) of an MBR
// image (disk). The loop devices are detached before the constructor
// returns. Needs root and free loop devices; otherwise ok() is false and
// reason() says why.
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
        "set -e; export PATH=\"$PATH:/usr/sbin:/sbin\" LVM_SUPPRESS_FD_WARNINGS=1 E2FSPROGS_FAKE_TIME=1700000000;"
        " cd '" + dir_.path().string() + "'; command -v pvcreate >/dev/null; truncate -s 16M pv1.img pv2.img;"
        " loops=; trap 'for l in $loops; do losetup -d $l; done' EXIT;"
        " l1=$(losetup -f --show pv1.img); loops=$l1; l2=$(losetup -f --show pv2.img); loops=\"$l1 $l2\";"
        " pvcreate -q -y -ff $l1 $l2; vgcreate -q -y --config \"backup { backup = 0 archive = 0 }\" -s 4M " + vgName_ + " $l1 $l2;"
        " vgcfgbackup -q -f vg.txt " + vgName_ + "; sed -i '$d' vg.txt; cat lvs.txt >> vg.txt;"
        " vgcfgrestore -q --config \"backup { backup = 0 archive = 0 }\" -f vg.txt " + vgName_ + ";"
        " for l in $loops; do losetup -d $l; done; loops=;"
        " mkdir -p tree; echo hello > tree/hello.txt;"
        " mke2fs -q -F -t ext4 -d tree lv.img 12M; dd if=lv.img of=pv1.img bs=512 seek=2048 conv=notrunc status=none;"
        " truncate -s 34M disk.img;"
        " printf 'label: dos\\nstart=2048, size=32768, type=8e\\nstart=34816, size=32768, type=8e\\n'"
        " | sfdisk -q disk.img;"
        " dd if=pv1.img of=disk.img bs=512 seek=2048 conv=notrunc,sparse status=none;"
        " dd if=pv2.img of=disk.img bs=512 seek=34816 conv=notrunc,sparse status=none";
    std::ofstream(dir_ / "lvs.txt") << kLogicalVolumesText;
    if (RunCommand("( " + script + " ) >/dev/null 2>&1") != 0) reason_ = "the LVM2 tools could not build the volumes";
  }

  bool ok() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }

  std::string pv1, pv2, disk;

 private:
  // Closes the volume group's block of a vgcfgbackup text with the logical
  // volumes (pv0 is the first volume, pv1 the second).
  static constexpr const char* kLogicalVolumesText = R"(
	logical_volumes {
		lvdata {
			id = "Ferrox-Tree-Data-Lv00-0000-0000-000001"
			status = ["READ", "WRITE", "VISIBLE"]
			flags = []
			segment_count = 1
			segment1 {
				start_extent = 0
				extent_count = 3
				type = "striped"
				stripe_count = 1
				stripes = ["pv0", 0]
			}
		}
		lvpair {
			id = "Ferrox-Tree-Pair-Lv00-0000-0000-000002"
			status = ["READ", "WRITE", "VISIBLE"]
			flags = []
			segment_count = 2
			segment1 {
				start_extent = 0
				extent_count = 1
				type = "striped"
				stripe_count = 1
				stripes = ["pv1", 0]
			}
			segment2 {
				start_extent = 1
				extent_count = 1
				type = "striped"
				stripe_count = 1
				stripes = ["pv1", 2]
			}
		}
	}
}
)";

  TempDir dir_;
  std::string vgName_;
  std::string reason_;
};

}  // namespace ferrox::testing
