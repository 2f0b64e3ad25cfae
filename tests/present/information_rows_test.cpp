#include "present/information_rows.h"

#include <gtest/gtest.h>

#include "present/device_tree.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows Pairs(const std::vector<InformationRow>& rows) {
  Rows pairs;
  for (const auto& row : rows) pairs.emplace_back(row.name, row.value);
  return pairs;
}

PartitionRecord Partition(const std::string& name, std::uint64_t start, std::uint64_t count,
                          const std::string& letter = "") {
  PartitionRecord record;
  record.name = name;
  record.startSector = start;
  record.sectorCount = count;
  record.driveLetter = letter;
  record.typeByte = 0x83;
  return record;
}

LvmSegment Segment(const std::string& pvId) {
  LvmSegment segment;
  segment.pvId = pvId;
  segment.extentCount = 1;
  return segment;
}

LvmPhysicalVolume Physical(const std::string& devicePath, const std::string& deviceName, const std::string& uuid,
                           std::uint64_t size) {
  LvmPhysicalVolume volume;
  volume.devicePath = devicePath;
  volume.deviceName = deviceName;
  volume.pvUuid = uuid;
  volume.vgId = "vg";
  volume.sizeBytes = size;
  volume.extentSize = 8192;
  return volume;
}

class DeviceInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiskSource drive;
    drive.path = "/dev/ferrox-absent-sda";
    drive.driveNumber = "0";
    drive.vendorId = "ATA";
    drive.productId = "DISK";
    drive.productRevision = "1A";
    drive.sizeBytes = 10737418240;  // 10 GiB
    drive.partitions = {Partition("Partition0", 2048, 2097152), Partition("Partition1", 4196352, 1048576, "/data")};
    DiskSource image;
    image.path = "/srv/one.img";
    image.vendorId = image.path;
    image.sizeBytes = 1 << 20;
    image.partitions = {Partition("Partition0", 63, 100)};
    lists.diskSources = {drive, image};

    auto onDrive = Physical("/dev/ferrox-absent-sda", "/dev/ferrox-absent-sda:Partition2", "uuidD", 1073741824);
    onDrive.inPartition = 1;
    onDrive.onPhysicalDrive = 1;
    auto onImage = Physical("/srv/pv1.img", "/srv/pv1.img", "uuidA", 8388608);
    LvmLogicalVolume spread;
    spread.name = "spread";
    spread.sizeSectors = 4194304 + 2048;
    spread.segments = {Segment("uuidA"), Segment("uuidB")};
    LvmLogicalVolume partly = spread;
    partly.name = "partly";
    partly.segments = {Segment("uuidA"), Segment("missing"), Segment("uuidA")};
    onImage.logicalVolumes = {spread, partly};
    auto second = Physical("/srv/pv2.img", "/srv/pv2.img", "uuidB", 8388608);
    // An image file kept in memory: a path under /dev, and still no drive.
    auto inShm = Physical("/dev/shm/pv3.img", "/dev/shm/pv3.img", "uuidC", 8388608);
    lists.physicalVolumes = {onDrive, onImage, second, inShm};

    tree.CreateColumns();
    tree.PopulateDeviceTree();
  }

  // The node named by its parent's text and its own; "" as parent for a
  // top-level node.
  const TreeListItem* Node(const std::string& parent, const std::string& text) const {
    for (const TreeListItem* top : model.Children(nullptr)) {
      if (parent.empty() && model.GetItemText(top) == text) return top;
      for (const TreeListItem* child : model.Children(top)) {
        if (model.GetItemText(top) == parent && model.GetItemText(child) == text) return child;
        for (const TreeListItem* grandchild : model.Children(child)) {
          if (model.GetItemText(child) == parent && model.GetItemText(grandchild) == text) return grandchild;
        }
      }
    }
    return nullptr;
  }

  Rows RowsOf(const std::string& parent, const std::string& text) {
    const TreeListItem* node = Node(parent, text);
    EXPECT_NE(node, nullptr) << parent << "," << text;
    return Pairs(InformationRows(lists, model, node));
  }

  SourceLists lists;
  TreeListModel model;
  DeviceTree tree{model, lists};
};

TEST_F(DeviceInfoTest, DriveAndImage) {
  EXPECT_EQ(RowsOf("", "ATADISK01A"), (Rows{{"驱动类型", "物理驱动-硬盘"},
                                            {"名称", "ATADISK01A"},
                                            {"系统对象", "/dev/ferrox-absent-sda"},
                                            {"大小", "10.0 GB (20971520 sec)"},
                                            {"扇区大小", "512B"},
                                            {"分区大小", "10.0 GB (20971520 sec)"}}));
  EXPECT_EQ(RowsOf("", "/srv/one.img"), (Rows{{"驱动类型", "系统文件"},
                                              {"名称", "/srv/one.img"},
                                              {"系统对象", "/srv/one.img"},
                                              {"大小", "1.0 MB (2048 sec)"}}));
}

TEST_F(DeviceInfoTest, Partitions) {
  EXPECT_EQ(RowsOf("ATADISK01A", "Partition0"), (Rows{{"驱动类型", "卷-硬盘"},
                                                      {"名称", "Partition0"},
                                                      {"系统对象", "/dev/ferrox-absent-sda"},
                                                      {"大小", "1.0 GB (2097152 sec)"},
                                                      {"扇区大小", "512B"},
                                                      {"起始地址", "1.0 MB (2048 sec)"},
                                                      {"分区大小", "1.0 GB (2097152 sec)"}}));
  // A mounted partition is shown and found by its mount point.
  const Rows mounted = RowsOf("ATADISK01A", "/data");
  ASSERT_EQ(mounted.size(), 7u);
  EXPECT_EQ(mounted[1], (std::pair<std::string, std::string>{"名称", "/data"}));
  EXPECT_EQ(mounted[3].second, "0.5 GB (1048576 sec)");
  // An image partition has only the first four rows.
  EXPECT_EQ(RowsOf("/srv/one.img", "Partition0"), (Rows{{"驱动类型", "分区"},
                                                        {"名称", "Partition0"},
                                                        {"系统对象", "/srv/one.img"},
                                                        {"大小", "50.0 KB (100 sec)"}}));
}

TEST_F(DeviceInfoTest, PhysicalVolumes) {
  EXPECT_EQ(RowsOf("LVM", "/dev/ferrox-absent-sda:Partition2"), (Rows{{"驱动类型", "物理驱动-硬盘"},
                                                        {"名称", "/dev/ferrox-absent-sda:Partition2"},
                                                        {"系统对象", "/dev/ferrox-absent-sda:Partition2"},
                                                        {"大小", "1.0 GB (2097152 sec)"},
                                                        {"扇区大小", "512B"},
                                                        {"分区大小", "1.0 GB (2097152 sec)"}}));
  EXPECT_EQ(RowsOf("LVM", "/srv/pv1.img"), (Rows{{"驱动类型", "系统文件"},
                                                 {"名称", "/srv/pv1.img"},
                                                 {"系统对象", "/srv/pv1.img"},
                                                 {"大小", "8.0 MB (16384 sec)"}}));
  EXPECT_EQ(RowsOf("LVM", "/dev/shm/pv3.img"), (Rows{{"驱动类型", "系统文件"},
                                                     {"名称", "/dev/shm/pv3.img"},
                                                     {"系统对象", "/dev/shm/pv3.img"},
                                                     {"大小", "8.0 MB (16384 sec)"}}));
}

TEST_F(DeviceInfoTest, LogicalVolumesListTheHolderOfEverySegment) {
  // The drive's volume made the group node but has no logical volumes, so at
  // start-up they are listed under the next volume of the group.
  EXPECT_EQ(RowsOf("/srv/pv1.img", "spread"), (Rows{{"驱动类型", "分区"},
                                                    {"名称", "spread"},
                                                    {"系统对象", "/srv/pv1.img;/srv/pv2.img;"},
                                                    {"大小", "2G(4196352 Sectors)"},
                                                    {"扇区大小", "512B"}}));
  const Rows partly = RowsOf("/srv/pv1.img", "partly");
  ASSERT_EQ(partly.size(), 5u);
  EXPECT_EQ(partly[2].second, "/srv/pv1.img;;/srv/pv1.img;");
}

TEST_F(DeviceInfoTest, LogicalVolumeOnADriveVolume) {
  LvmLogicalVolume volume;
  volume.name = "root";
  volume.sizeSectors = 2048;
  volume.segments = {Segment("uuidD")};
  lists.physicalVolumes[0].logicalVolumes = {volume};
  TreeListModel other;
  DeviceTree otherTree(other, lists);
  otherTree.PopulateDeviceTree();
  const TreeListItem* pvNode = other.GetChildItem(other.Children(nullptr).at(2));
  ASSERT_NE(pvNode, nullptr);
  ASSERT_EQ(other.GetItemText(pvNode), "/dev/ferrox-absent-sda:Partition2");
  const Rows rows = Pairs(InformationRows(lists, other, other.GetChildItem(pvNode)));
  EXPECT_EQ(rows, (Rows{{"驱动类型", "卷-硬盘"},
                        {"名称", "root"},
                        {"系统对象", "/dev/ferrox-absent-sda:Partition2;"},
                        {"大小", "0G(2048 Sectors)"},
                        {"扇区大小", "512B"}}));
}

TEST_F(DeviceInfoTest, NodesWithoutRows) {
  // The LVM node itself.
  EXPECT_TRUE(RowsOf("", "LVM").empty());
  EXPECT_TRUE(InformationRows(lists, model, nullptr).empty());
  // Texts that no longer match a record.
  TreeListItem* stray = model.InsertItem("gone.img");
  EXPECT_TRUE(InformationRows(lists, model, stray).empty());
  TreeListItem* strayChild = model.InsertItem("Partition9", model.Children(nullptr)[0]);
  EXPECT_TRUE(InformationRows(lists, model, strayChild).empty());
  // A partition record without a letter is not found by an empty text.
  TreeListItem* empty = model.InsertItem("", model.Children(nullptr)[0]);
  EXPECT_TRUE(InformationRows(lists, model, empty).empty());
}

TEST_F(DeviceInfoTest, Classification) {
  struct Case {
    std::string parent, text;
    DeviceNodeKind kind;
  } const cases[] = {
      {"", "ATADISK01A", DeviceNodeKind::kSource},
      {"", "/srv/one.img", DeviceNodeKind::kSource},
      {"", "LVM", DeviceNodeKind::kLvmGroup},
      {"LVM", "/srv/pv2.img", DeviceNodeKind::kPhysicalVolume},
      {"/srv/pv1.img", "spread", DeviceNodeKind::kLogicalVolume},
      {"ATADISK01A", "/data", DeviceNodeKind::kPartition},
  };
  for (const auto& c : cases) EXPECT_EQ(model.GetDeviceKind(Node(c.parent, c.text)), c.kind) << c.text;
  EXPECT_EQ(model.GetDeviceKind(nullptr), DeviceNodeKind::kNone);
}

TEST_F(DeviceInfoTest, KindTexts) {
  // A scanned partition and a region on the drive, a scanned one under a
  // whole-source physical volume.
  auto scanned = Partition("Partition0-scannormal", 9000000, 2048);
  scanned.foundByScan = 1;
  lists.diskSources[0].partitions.push_back(scanned);
  lists.diskSources[0].partitions.push_back(Partition("Region 0 on ATADISK01A", 100, 50));
  model.DeleteAllItems();
  DeviceTree rebuilt{model, lists};
  rebuilt.PopulateDeviceTree();
  // The lost-partition scan adds its finds under a physical volume itself.
  TreeListItem* pvNode = const_cast<TreeListItem*>(Node("LVM", "/srv/pv2.img"));
  model.SetItemData(model.InsertItem("Partition0-scan", pvNode), DeviceNodeKind::kScanFind);

  struct Case {
    std::string parent, text, kind;
  } const cases[] = {
      {"", "ATADISK01A", "source"},
      {"", "/srv/one.img", "source"},
      {"ATADISK01A", "Partition0", "partition"},
      {"ATADISK01A", "/data", "partition"},
      {"ATADISK01A", "Partition0-scannormal", "scanned"},
      {"ATADISK01A", "Region 0 on ATADISK01A", "region"},
      {"", "LVM", "lvm"},
      {"LVM", "/srv/pv1.img", "pv"},
      {"/srv/pv1.img", "partly", "lv"},
      {"/srv/pv2.img", "Partition0-scan", "scanned"},
  };
  for (const auto& c : cases) EXPECT_EQ(DeviceNodeKindText(model, Node(c.parent, c.text)), c.kind) << c.text;
  EXPECT_EQ(DeviceNodeKindText(model, nullptr), "");
}

}  // namespace
}  // namespace ferrox
