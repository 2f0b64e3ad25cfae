/*
 * Checks which context menu PlanContextMenu picks for a tree node and which of its entries are
 * enabled. The fixture fills the source lists and the tree by hand and tags each node with its
 * kind, with no DeviceTree involved. Tests pass a node to Enabled, which selects it, plans the
 * menu, checks the menu id and returns the entries by id. Comparing whole maps makes a missing or
 * extra entry fail as well as a wrong state.
 */
#include <gtest/gtest.h>

#include "present/command_ids.h"
#include "present/context_menus.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

// A device tree by hand: a drive, an image, an LVM group with a physical
// volume and its logical volume.
class ContextMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskSource drive;
    drive.path = "/dev/sda";
    drive.vendorId = "ATA ";
    drive.productId = "Disk";
    drive.driveNumber = "0";
    DiskSource image;
    // Drive and image nodes are both kSource, so the kind alone cannot tell them apart, yet only
    // the image may be closed. Here path and vendorId are equal for the image and differ for the
    // drive.
    image.path = image.vendorId = "/images/a.img";
    lists.diskSources = {drive, image};
    driveNode = tree.InsertItem(drive.displayName());
    drivePartition = tree.InsertItem("Partition1", driveNode);
    imageNode = tree.InsertItem(image.path);
    lvmNode = tree.InsertItem("LVM");
    physicalVolume = tree.InsertItem("/dev/sdb1", lvmNode);
    logicalVolume = tree.InsertItem("root", physicalVolume);
    tree.SetItemText(logicalVolume, "2", 1);
    for (auto [node, kind] : {std::pair{driveNode, DeviceNodeKind::kSource},
                              {drivePartition, DeviceNodeKind::kPartition},
                              {imageNode, DeviceNodeKind::kSource},
                              {lvmNode, DeviceNodeKind::kLvmGroup},
                              {physicalVolume, DeviceNodeKind::kPhysicalVolume},
                              {logicalVolume, DeviceNodeKind::kLogicalVolume}})
      tree.SetItemData(node, kind);
  }

  // A wrong menu id is a non-fatal failure, so the entries are still returned and compared.
  std::map<int, bool> Enabled(TreeListItem* hit, int expectedMenu, bool diskView = true) {
    tree.SelectItem(hit);
    const ContextMenuPlan plan = PlanContextMenu(lists, tree, hit, diskView);
    EXPECT_EQ(plan.menuId, expectedMenu);
    std::map<int, bool> enabled;
    for (const auto& entry : plan.entries) enabled[entry.id] = entry.enabled;
    return enabled;
  }

  SourceLists lists;
  TreeListModel tree;
  TreeListItem *driveNode, *drivePartition, *imageNode, *lvmNode, *physicalVolume, *logicalVolume;
};

TEST_F(ContextMenuTest, DiskMenuEnablesCloseOnlyForImagesAndTheLvmNode) {
  using M = std::map<int, bool>;
  // The parentheses around M{...} keep the macro from splitting its argument at the commas inside
  // the braces.
  EXPECT_EQ(Enabled(driveNode, 143),
            (M{{kScanWholeDisk, true}, {kImageDisk, true}, {kCloseImage, false}, {kRefreshGroup, false}}));
  EXPECT_EQ(Enabled(imageNode, 143),
            (M{{kScanWholeDisk, true}, {kImageDisk, true}, {kCloseImage, true}, {kRefreshGroup, false}}));
  EXPECT_EQ(Enabled(lvmNode, 143),
            (M{{kScanWholeDisk, false}, {kImageDisk, false}, {kCloseImage, true}, {kRefreshGroup, true}}));
  EXPECT_EQ(Enabled(physicalVolume, 143),
            (M{{kScanWholeDisk, true}, {kImageDisk, true}, {kCloseImage, false}, {kRefreshGroup, false}}));
}

TEST_F(ContextMenuTest, PartitionMenuGraysTheScanUnderLvm) {
  using M = std::map<int, bool>;
  EXPECT_EQ(Enabled(drivePartition, 144), (M{{kImagePartition, true}, {kScanPartition, true}}));
  // A logical volume shares menu 144 with partitions; only the scan entry differs.
  EXPECT_EQ(Enabled(logicalVolume, 144), (M{{kImagePartition, true}, {kScanPartition, false}}));
}

TEST_F(ContextMenuTest, VolumeViewHasNoMenuOnItsRoot) {
  EXPECT_TRUE(Enabled(driveNode, 0, false).empty());
  EXPECT_EQ(Enabled(drivePartition, 136, false).size(), 3u);
  // With no node hit there is no menu, even in the disk view and with drivePartition still
  // selected from the call above.
  EXPECT_EQ(PlanContextMenu(lists, tree, nullptr, true).menuId, 0);
}

}  // namespace
}  // namespace ferrox
