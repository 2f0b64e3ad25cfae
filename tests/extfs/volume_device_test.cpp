// The one device of a volume: every structure of the file system (the
// superblock or the chosen copy, the descriptors, meta_bg descriptor
// blocks, the blocks) is read through the device the volume was given, and
// a logical volume opens each of its physical volumes once however much it
// reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "extfs/volume_open.h"
#include "present/device_tree.h"
#include "storage/source_lists.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/recording_opener.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;

// Passes reads on to a device and remembers the byte range of each (from
// any thread: an export reads on several).
class RangeRecordingDevice final : public Device {
 public:
  explicit RangeRecordingDevice(std::unique_ptr<Device> inner) : inner_(std::move(inner)) {}
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    {
      const std::lock_guard lock(mutex_);
      reads_->push_back({offset, length});
    }
    return inner_->ReadAt(offset, buffer, length);
  }
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override { return inner_->Size(); }

  // The log outlives the device, which the volume owns.
  std::shared_ptr<std::vector<std::pair<std::uint64_t, std::size_t>>> reads() const { return reads_; }

 private:
  std::unique_ptr<Device> inner_;
  std::mutex mutex_;
  std::shared_ptr<std::vector<std::pair<std::uint64_t, std::size_t>>> reads_ =
      std::make_shared<std::vector<std::pair<std::uint64_t, std::size_t>>>();
};

bool Covered(const std::vector<std::pair<std::uint64_t, std::size_t>>& reads, std::uint64_t at, std::size_t length) {
  for (const auto& [offset, size] : reads) {
    if (offset <= at && at + length <= offset + size) return true;
  }
  return false;
}

struct DeviceCase {
  const char* image;
  std::uint64_t startSector;
  std::uint64_t copySector;  // 0: the primary superblock
  bool metaBg;               // descriptors in meta_bg blocks beyond the classic table
};

void PrintTo(const DeviceCase& c, std::ostream* out) {
  *out << c.image << " at sector " << c.startSector;
  if (c.copySector) *out << ", superblock copy at sector " << c.copySector;
}

class VolumeDevice : public ::testing::TestWithParam<DeviceCase> {};

// The build opens nothing by path: the superblock it uses, the classic
// descriptor table (or each meta_bg descriptor block) and the tables all
// come through the device it was configured with.
TEST_P(VolumeDevice, EveryStructureComesThroughIt) {
  const DeviceCase& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  auto recorder = std::make_unique<RangeRecordingDevice>(OpenPosixDevice(FixturePath(c.image), DeviceAccess::kReadOnly));
  const auto reads = recorder->reads();
  testing::RecordingOpener opens;
  ExtVolume volume;
  volume.ConfigureForDevice(std::move(recorder), c.startSector);
  if (c.copySector != 0) {
    volume.fileSystem().usePrimarySuperblock = 0;
    volume.fileSystem().altSuperblockSector = c.copySector;
  }
  ASSERT_TRUE(volume.BuildTree());
  EXPECT_TRUE(opens.opens().empty());
  EXPECT_GT(testing::ListTree(volume).size(), 5u);

  const std::uint64_t base = c.startSector * 512;
  const std::uint64_t superblock = c.copySector ? c.copySector * 512 : base + 1024;
  EXPECT_TRUE(Covered(*reads, superblock, 1024));
  const std::uint64_t bs = volume.fileSystem().blockSize();
  const std::uint64_t classic = volume.fileSystem().layout.ClassicDescriptorBlocks();
  EXPECT_EQ(volume.fileSystem().layout.DescriptorBlocks() > classic, c.metaBg);
  if (classic > 0) {
    const std::uint64_t table = c.copySector ? superblock + bs : base + (1024 / bs + 1) * bs;
    EXPECT_TRUE(Covered(*reads, table, 32));
  }
  for (std::uint64_t index = classic; index < volume.fileSystem().layout.DescriptorBlocks(); ++index) {
    SCOPED_TRACE("meta_bg descriptor block " + std::to_string(index));
    EXPECT_TRUE(Covered(*reads, base + volume.fileSystem().layout.MetaDescriptorBlock(index, 0) * bs, bs));
  }
  EXPECT_TRUE(Covered(*reads, base + volume.fileSystem().groups[0].inodeTable * bs, bs));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VolumeDevice,
                         ::testing::Values(DeviceCase{"ext2-1k.img", 0, 0, false},
                                           DeviceCase{"export-mbr.img", 2048, 0, false},
                                           DeviceCase{"ext2-badsb.img", 0, 8193 * 2, false},
                                           DeviceCase{"placement-metabg.img", 0, 0, true}),
                         [](const auto& info) {
                           return testing::CaseNameOf(info.param.image) + (info.param.copySector ? "_copy" : "");
                         });

// A superblock copy named before the volume's start is no copy of it:
// nothing outside the volume's device is read for it.
TEST(SuperblockCopy, BeforeTheVolumesStartIsRefused) {
  if (!HaveFixture("export-mbr.img")) GTEST_SKIP() << "export-mbr.img not built";
  ExtVolume volume;
  volume.ConfigureForDevice(OpenPosixDevice(FixturePath("export-mbr.img"), DeviceAccess::kReadOnly), 2048);
  volume.fileSystem().usePrimarySuperblock = 0;
  volume.fileSystem().altSuperblockSector = 2;
  EXPECT_FALSE(volume.BuildTree());
}

// What the command line does for `ls` and `recover` of a logical volume on
// two images: the open-image walks open each image once (the logical
// volumes' probes read the walked image), and opening the volume, listing
// it and exporting all of it opens each image once more.
TEST(LogicalVolumeReads, EachImageOpenedOncePerOperation) {
  if (!HaveFixture("lvm-pair-a.img") || !HaveFixture("lvm-pair-b.img")) GTEST_SKIP() << "LVM fixtures not built";
  SourceLists lists;
  testing::RecordingNotifier notifier;
  const std::string a = FixturePath("lvm-pair-a.img");
  const std::string b = FixturePath("lvm-pair-b.img");
  TreeListModel model;
  DeviceTree tree(model, lists);
  tree.CreateColumns();
  {
    testing::RecordingOpener opens;
    ASSERT_EQ(tree.OpenImageWithOutcome(a), DeviceTree::OpenImageOutcome::kAdded);
    ASSERT_EQ(tree.OpenImageWithOutcome(b), DeviceTree::OpenImageOutcome::kAdded);
    EXPECT_EQ(opens.OpensOf(a), 1u);
    EXPECT_EQ(opens.OpensOf(b), 1u);
    EXPECT_EQ(opens.opens().size(), 2u);
  }
  // lvmany alternates its twelve one-extent segments between a and b, so
  // listing and exporting it read both images many times.
  const NamedVolume named = FindVolumeByNames(lists, a, "lvmany", true);
  const auto* const* lv = std::get_if<LvmLogicalVolume*>(&named);
  ASSERT_TRUE(lv);
  EXPECT_EQ((*lv)->fsType, "EXT4");
  testing::RecordingOpener opens;
  const LogicalVolumeHolders holders = FindHolders(lists, **lv);
  ExtVolume volume;
  ASSERT_TRUE(OpenExtVolume(volume, ExtVolumeTarget{nullptr, *lv, &holders}));
  EXPECT_GT(testing::ListTree(volume).size(), 5u);
  testing::TempDir out;
  testing::RecordingListener listener;
  Exporter exporter(volume, &listener);
  EXPECT_TRUE(exporter.ExportChildren(volume.tree().inodes.Find(2), testing::OpenFolder(out.path())));
  EXPECT_TRUE(listener.failed.empty());
  EXPECT_FALSE(listener.written.empty());
  EXPECT_EQ(opens.OpensOf(a), 1u);
  EXPECT_EQ(opens.OpensOf(b), 1u);
  EXPECT_EQ(opens.opens().size(), 2u);
  for (const auto& open : opens.opens()) EXPECT_EQ(open.access, DeviceAccess::kReadOnly);
}

}  // namespace
}  // namespace ferrox
