// Closing a node of the device tree while a worker reads what it shows.
#include <gtest/gtest.h>

#include <thread>
#include <variant>
#include <vector>

#include "extfs/volume_open.h"
#include "present/device_tree.h"
#include "storage/source_lists.h"
#include "tests/support/gated_opener.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/test_env.h"
#include "tests/volumes/lvm_test_support.h"
#include "volumes/lvm/logical_volume_device.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;

TreeListItem* TopNode(TreeListModel& model, const std::string& text) {
  for (TreeListItem* node : model.Children(nullptr))
    if (model.GetItemText(node) == text) return node;
  return nullptr;
}

// The volume group's node is closed while a worker is inside a read of one
// of its logical volumes (held at the gate). The close is refused, the
// lists and the tree stay, an image opened meanwhile changes nothing for
// the worker, and the read delivers the volume's bytes. Once the worker is
// done the same close goes through.
TEST(SourceClose, GroupCloseIsRefusedWhileAWorkerReadsItsLogicalVolume) {
  if (!HaveFixture("lvm-pair-a.img") || !HaveFixture("lvm-pair-b.img") || !HaveFixture("ext4-whole.img")) {
    GTEST_SKIP() << "LVM fixtures not built";
  }
  SourceLists lists;
  testing::RecordingNotifier notifier;
  TreeListModel model;
  DeviceTree tree(model, lists);
  tree.CreateColumns();
  const std::string a = FixturePath("lvm-pair-a.img");
  ASSERT_TRUE(tree.OpenImageCommand(a));
  ASSERT_TRUE(tree.OpenImageCommand(FixturePath("lvm-pair-b.img")));
  TreeListItem* group = TopNode(model, kLvmNodeText);
  ASSERT_NE(group, nullptr);
  const NamedVolume named = FindVolumeByNames(lists, a, "lvspan", true);
  const auto* const* logical = std::get_if<LvmLogicalVolume*>(&named);
  ASSERT_TRUE(logical && *logical);
  const auto expected = testing::ReadWholeFile(FixturePath("lvm-fs-lvspan.img"));
  ASSERT_FALSE(expected.empty());

  // What an operation takes on the lists' thread before its worker starts:
  // the volume's own copies of its physical volumes, and a lease on them.
  testing::GatedOpener gate;
  LogicalVolumeDevice device(lists, **logical);
  SourceLease lease = lists.Lease(device.holders().Paths());
  ASSERT_EQ(lease.paths().size(), 2u);
  std::vector<std::uint8_t> bytes(expected.size());
  std::size_t delivered = 0;
  gate.Arm();
  std::thread worker([&] {
    delivered = device.ReadAt(0, bytes.data(), bytes.size());
    lease.Release();
  });
  gate.WaitForRead();

  tree.CloseDeviceNode(group);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "请等待当前操作完成!");
  EXPECT_EQ(notifier.messages[0].caption, "error");
  EXPECT_EQ(TopNode(model, kLvmNodeText), group);
  EXPECT_EQ(model.Children(group).size(), 2u);
  EXPECT_EQ(lists.physicalVolumes.size(), 2u);
  // The lists grow under the waiting worker; it reads none of them.
  ASSERT_TRUE(tree.OpenImageCommand(FixturePath("ext4-whole.img")));

  gate.Open();
  worker.join();
  EXPECT_EQ(delivered, expected.size());
  EXPECT_TRUE(bytes == expected);

  notifier.messages.clear();
  tree.CloseDeviceNode(group);
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(TopNode(model, kLvmNodeText), nullptr);
  EXPECT_TRUE(lists.physicalVolumes.empty());
}

// The same for an image node: the worker builds the file tree of the
// image's partition from a copy of its record; closing the image is
// refused until it is done, and the tree it built is whole.
TEST(SourceClose, ImageCloseIsRefusedWhileAWorkerReadsItsPartition) {
  if (!HaveFixture("ext4-whole.img")) GTEST_SKIP() << "ext4-whole.img not built";
  SourceLists lists;
  testing::RecordingNotifier notifier;
  TreeListModel model;
  DeviceTree tree(model, lists);
  tree.CreateColumns();
  const std::string image = FixturePath("ext4-whole.img");
  ASSERT_TRUE(tree.OpenImageCommand(image));
  TreeListItem* node = TopNode(model, image);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(lists.diskSources.size(), 1u);
  ASSERT_FALSE(lists.diskSources[0].partitions.empty());
  const PartitionRecord record = lists.diskSources[0].partitions[0];

  testing::GatedOpener gate;
  SourceLease lease = lists.Lease({record.diskPath});
  ExtVolume volume;
  bool opened = false;
  gate.Arm();
  std::thread worker([&] {
    opened = OpenPartitionVolume(volume, record);
    lease.Release();
  });
  gate.WaitForRead();

  tree.CloseDeviceNode(node);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "请等待当前操作完成!");
  EXPECT_EQ(TopNode(model, image), node);
  EXPECT_EQ(lists.diskSources.size(), 1u);

  gate.Open();
  worker.join();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(volume.tree().roots.empty());
  EXPECT_EQ(volume.tree().treeUnreadableBlocks, 0u);

  tree.CloseDeviceNode(node);
  EXPECT_EQ(TopNode(model, image), nullptr);
  EXPECT_TRUE(lists.diskSources.empty());
}

// Leases count per path and end with the last one; a moved lease is
// released once.
TEST(SourceClose, LeasesCountPerPath) {
  SourceLists lists;
  EXPECT_FALSE(lists.InUse("/a"));
  {
    SourceLease first = lists.Lease({"/a", "/b", "/a", ""});
    EXPECT_EQ(first.paths(), (std::vector<std::string>{"/a", "/b"}));
    SourceLease second = lists.Lease({"/a"});
    SourceLease moved = std::move(second);
    second = SourceLease();
    EXPECT_TRUE(lists.InUse("/a"));
    first.Release();
    EXPECT_TRUE(lists.InUse("/a"));
    EXPECT_FALSE(lists.InUse("/b"));
  }
  EXPECT_FALSE(lists.InUse("/a"));
  // A lease may outlive its lists.
  auto gone = std::make_unique<SourceLists>();
  SourceLease late = gone->Lease({"/c"});
  gone.reset();
  late.Release();
}

}  // namespace
}  // namespace ferrox
