// A file deleted by the kernel through a mount: the one case the fixtures
// cannot make with debugfs alone. Needs root and a loop device; skipped
// with the reason otherwise.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "extfs/export_writer.h"
#include "scans/deleted_inode_scan.h"
#include "tests/scans/lost_file_test_support.h"

namespace ferrox::testing {
namespace {

namespace fs = std::filesystem;

// Attaches an image to a loop device for the test's lifetime.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& image) {
    std::string out;
    if (RunCommand("losetup -f --show '" + image + "' 2>/dev/null", &out) == 0) {
      device_ = out.substr(0, out.find('\n'));
    }
  }
  ~LoopDevice() {
    if (!device_.empty()) RunCommand("losetup -d '" + device_ + "'");
  }
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};

TEST(KernelDelete, FilesDeletedThroughAMountAreFoundAndTheirLeftTreesRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a loop device needs root";
  TempDir work;
  const std::string image = (work / "kernel.img").string();
  const std::string mnt = (work / "mnt").string();
  const std::string frag = (work / "frag.orig").string();
  fs::create_directories(mnt);
  ASSERT_EQ(RunCommand("mke2fs -q -F -t ext4 -b 1024 '" + image + "' 8M >/dev/null 2>&1"), 0);
  {
    LoopDevice loop(image);
    if (loop.device().empty()) GTEST_SKIP() << "no loop device could be attached";
    const std::string mount = "mount '" + loop.device() + "' '" + mnt + "'";
    if (RunCommand(mount + " 2>/dev/null") != 0) GTEST_SKIP() << "the loop device could not be mounted";
    // frag.bin: seven runs of data with holes between, more than the four
    // extents i_block holds, so its tree has an index block.
    ASSERT_EQ(RunCommand("printf 'short\\n' > '" + mnt + "/short.txt' && head -c 200000 /dev/urandom > '" + mnt +
                         "/long.bin' && for i in 0 1 2 3 4 5 6; do head -c 3000 /dev/urandom | dd of='" + mnt +
                         "/frag.bin' bs=1024 seek=$((i*64)) conv=notrunc status=none; done && cp '" + mnt +
                         "/frag.bin' '" + frag + "' && sync && umount '" + mnt + "'"),
              0);
    ASSERT_EQ(RunCommand(mount + " && rm '" + mnt + "/short.txt' '" + mnt + "/long.bin' '" + mnt + "/frag.bin' && umount '" +
                         mnt + "'"),
              0);
  }
  ExtVolume volume;
  PartitionRecord record;
  record.diskPath = image;
  record.fsName = "EXT4";
  ASSERT_TRUE(volume.ConfigureForPartition(record) && volume.BuildTree());
  LostFileFindings findings;
  ScanDeletedInodes(volume, &findings);
  // All three files are found; today's kernels wipe the removed entry
  // (name and inode number), so a name is kept only where one survives.
  // The two files whose map sat in i_block keep no data; the fragmented
  // one gets its map back from its freed index block, and its data (its
  // size estimated to the end of its last block) exports as it was.
  const std::uint32_t root = volume.tree().inodes.Find(4);
  const auto finds = volume.tree().inodes.Children(root);
  ASSERT_EQ(finds.size(), 3u);
  int withoutData = 0;
  for (const std::uint32_t slot : finds) {
    const FileNode& node = volume.tree().inodes.At(slot);
    SCOPED_TRACE(node.inodeNumber);
    const DeletedFindFacts* facts = findings.DeletedFacts(node.inodeNumber);
    ASSERT_NE(facts, nullptr);
    TempDir out;
    auto folder = ExportFolder::Open(out.path().string());
    ASSERT_TRUE(folder);
    Exporter exporter(volume);
    const bool written = exporter.WriteNodeFile(node, "x", *folder);
    if (facts->noData) {
      ++withoutData;
      EXPECT_FALSE(written);
      EXPECT_EQ(exporter.totals().failed, 1u);
      EXPECT_TRUE(fs::is_empty(out.path()));
      continue;
    }
    EXPECT_TRUE(facts->sizeEstimated);
    EXPECT_EQ(node.size, 387u * 1024);
    ASSERT_TRUE(written);
    ASSERT_EQ(RunCommand("truncate -s " + std::to_string(node.size) + " '" + frag + "'"), 0);
    EXPECT_EQ(Sha256Of((out / "x").string()), Sha256Of(frag));
  }
  EXPECT_EQ(withoutData, 2);
}

}  // namespace
}  // namespace ferrox::testing
