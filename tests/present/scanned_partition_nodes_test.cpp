/*
 * Checks the unit chosen for a scanned partition's size, then how ListScannedPartitions turns scan
 * finds into tree items under a disk image and under an LVM physical volume. The records live in
 * SourceLists and the items in the model. The second test calls the function repeatedly on one
 * node, and the returned count tells how many items that call added.
 */
#include <gtest/gtest.h>

#include "present/device_tree.h"
#include "present/scanned_partition_nodes.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

TEST(ScanFindSizeTextTest, PicksTheUnitByTheSizeInGigabytes) {
  // 21476 KB is 20.97 MB, about 0.02 GB, and stays in MB; the third size is about 103.4 MB, just
  // over a tenth of a gigabyte, and already reads in GB.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {21476ull * 1024, "21.0 MB"},
      {50ull * 1024, "50.0 KB"},
      {(1ull << 30) / 10 + 1024 * 1024, "0.1 GB"},
      {5ull << 30, "5.0 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(ScanFindSizeText(bytes), text) << bytes;
}

PartitionRecord Find(const std::string& name, std::uint64_t start, std::string fsName) {
  PartitionRecord record;
  record.name = name;
  record.startSector = start;
  // At 512 bytes a sector this makes the 1.0 MB expected in the size column.
  record.sectorCount = 2048;
  record.typeByte = 0x83;
  record.fsName = std::move(fsName);
  record.foundByScan = 1;
  return record;
}

TEST(ListScannedPartitionsTest, InsertsEachFindOnceWithItsVariantNameOnAPhysicalVolumeToo) {
  SourceLists lists;
  DiskSource disk;
  disk.path = disk.vendorId = "/images/disk.img";
  // Gets no scan mark, so it must not be listed: the disk has two partitions, yet the first call
  // adds one item.
  PartitionRecord table;
  table.name = "Partition1";
  disk.partitions.push_back(table);
  disk.partitions.push_back(Find("Partition0-scannormal", 2048, "EXT4"));
  lists.diskSources.push_back(disk);
  LvmPhysicalVolume volume;
  volume.deviceName = "/images/pv.img";
  volume.scannedPartitions.push_back(Find("Partition0-scan", 4096, "EXT2"));
  lists.physicalVolumes.push_back(volume);

  TreeListModel model;
  DeviceTree tree(model, lists);
  tree.CreateColumns();
  TreeListItem* diskNode = model.InsertItem(disk.displayName());
  TreeListItem* pvNode = model.InsertItem(volume.deviceName);
  EXPECT_EQ(ListScannedPartitions(lists, model, diskNode, false, disk.displayName()), 1u);
  EXPECT_EQ(ListScannedPartitions(lists, model, diskNode, false, disk.displayName()), 0u);
  // lists holds its own copy of disk, so the late find is added there; put into the local disk it
  // would go unseen.
  lists.diskSources[0].partitions.push_back(Find("data", 9000, "EXT3"));
  EXPECT_EQ(ListScannedPartitions(lists, model, diskNode, false, disk.displayName()), 1u);
  EXPECT_EQ(ListScannedPartitions(lists, model, pvNode, true, volume.deviceName), 1u);

  ASSERT_EQ(model.Children(diskNode).size(), 2u);
  const TreeListItem* first = model.Children(diskNode)[0];
  EXPECT_EQ(model.GetItemText(first, 0), "Partition0-scannormal");
  EXPECT_EQ(model.GetItemText(first, 1), "");
  EXPECT_EQ(model.GetItemText(first, 2), "EXT4");
  EXPECT_EQ(model.GetItemText(first, 3), "2048 sectors");
  EXPECT_EQ(model.GetItemText(first, 4), "1.0 MB");
  EXPECT_EQ(model.GetItemImage(first), kScanFindIcon);
  EXPECT_EQ(model.GetDeviceKind(first), DeviceNodeKind::kScanFind);
  const TreeListItem* onVolume = model.Children(pvNode)[0];
  EXPECT_EQ(model.GetItemText(onVolume, 2), "EXT2");
}

}  // namespace
}  // namespace ferrox
