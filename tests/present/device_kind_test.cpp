/*
 * Fills the source lists with records whose texts imitate LVM nodes, lets DeviceTree build the
 * model from them, then walks it from the roots down. At each level the node's kind is checked,
 * and for most nodes also the kind's text. Partitions must also be described as partitions by
 * their information rows.
 */
#include <gtest/gtest.h>

#include "present/device_tree.h"
#include "present/information_rows.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

// Every node of a built device tree carries its kind, whatever its texts
// say: labels "2", "1", "3" and "LVM" are the codes and group text the tree
// shows for LVM nodes, and an image file may be named "LVM" too.
TEST(DeviceKind, KindsComeFromTheRecordsNotTheTexts) {
  SourceLists lists;
  DiskSource drive;
  // Gives the source node the same text as the LVM group's node, so the two roots differ in kind
  // but not in name.
  drive.path = drive.vendorId = "LVM";
  drive.sizeBytes = 1 << 30;
  for (const char* label : {"2", "1", "3", "LVM"}) {
    PartitionRecord partition;
    partition.name = std::string("Partition") + label;
    partition.label = label;
    partition.typeByte = 0x83;
    partition.fsName = "EXT4";
    // The four partitions share one range, sectors 2048 to 4095, so only name and label tell them
    // apart.
    partition.startSector = 2048;
    partition.sectorCount = 2048;
    drive.partitions.push_back(partition);
  }
  lists.diskSources = {drive};
  LvmPhysicalVolume volume;
  volume.devicePath = volume.deviceName = "/srv/pv.img";
  volume.vgId = "vg";
  LvmLogicalVolume logical;
  logical.name = "2";
  volume.logicalVolumes = {logical};
  lists.physicalVolumes = {volume};

  TreeListModel model;
  DeviceTree tree{model, lists};
  tree.CreateColumns();
  tree.PopulateDeviceTree();
  // Fatal, because the roots are indexed below: the source comes first, the LVM group second.
  ASSERT_EQ(model.Children(nullptr).size(), 2u);
  const TreeListItem* source = model.Children(nullptr)[0];
  ASSERT_EQ(model.GetItemText(source), "LVM");
  EXPECT_EQ(model.GetDeviceKind(source), DeviceNodeKind::kSource);
  EXPECT_EQ(DeviceNodeKindText(model, source), "source");
  ASSERT_EQ(model.Children(source).size(), 4u);
  for (const TreeListItem* partition : model.Children(source)) {
    const std::string& label = model.GetItemText(partition, kLabelColumn);
    EXPECT_EQ(model.GetDeviceKind(partition), DeviceNodeKind::kPartition) << label;
    EXPECT_EQ(DeviceNodeKindText(model, partition), "partition") << label;
    // Must stop the test here, since front() on an empty container is undefined.
    ASSERT_FALSE(InformationRows(lists, model, partition).empty()) << label;
    EXPECT_EQ(InformationRows(lists, model, partition).front().value, "分区") << label;
  }

  const TreeListItem* group = model.Children(nullptr)[1];
  EXPECT_EQ(model.GetDeviceKind(group), DeviceNodeKind::kLvmGroup);
  // The child counts are not asserted on this branch; at() throws if a child is missing, which
  // gtest reports as a failure.
  const TreeListItem* physical = model.Children(group).at(0);
  EXPECT_EQ(model.GetDeviceKind(physical), DeviceNodeKind::kPhysicalVolume);
  const TreeListItem* lv = model.Children(physical).at(0);
  EXPECT_EQ(model.GetDeviceKind(lv), DeviceNodeKind::kLogicalVolume);
  EXPECT_EQ(DeviceNodeKindText(model, lv), "lv");
}

}  // namespace
}  // namespace ferrox
