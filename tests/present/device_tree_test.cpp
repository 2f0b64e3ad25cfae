#include "present/device_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "present/information_rows.h"
#include "storage/source_lists.h"
#include "storage/text_format.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/recording_opener.h"
#include "tests/support/test_env.h"
#include "tests/volumes/lvm_test_images.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kGiB = 1ull << 30;

PartitionRecord Partition(const std::string& name, std::uint8_t typeByte, std::uint64_t start, std::uint64_t count,
                          const std::string& label = "", const std::string& fsName = "") {
  PartitionRecord record;
  record.name = name;
  record.typeByte = typeByte;
  record.startSector = start;
  record.sectorCount = count;
  record.label = label;
  record.fsName = fsName;
  return record;
}

DiskSource Drive(int number, const std::string& product, std::vector<PartitionRecord> partitions) {
  DiskSource source;
  source.path = "/dev/sd" + std::string(1, static_cast<char>('a' + number));
  source.driveNumber = std::to_string(number);
  source.vendorId = "ATA";
  source.productId = product;
  source.productRevision = "1A";
  source.sizeBytes = 100 * kGiB;
  source.partitions = std::move(partitions);
  for (auto& partition : source.partitions) partition.diskPath = source.path;
  return source;
}

LvmSegment Segment(const std::string& pvId, std::uint64_t pvStartExtent, std::uint32_t extentCount = 1) {
  LvmSegment segment;
  segment.pvId = pvId;
  segment.pvStartExtent = pvStartExtent;
  segment.extentCount = extentCount;
  segment.stripeCount = 1;
  return segment;
}

LvmLogicalVolume Logical(const std::string& name, std::uint64_t sizeSectors, std::vector<LvmSegment> segments) {
  LvmLogicalVolume volume;
  volume.name = name;
  volume.sizeSectors = sizeSectors;
  volume.segmentCount = static_cast<std::int32_t>(segments.size());
  volume.segments = std::move(segments);
  return volume;
}

LvmPhysicalVolume Physical(const std::string& deviceName, const std::string& vgId, const std::string& pvUuid,
                           std::uint32_t inPartition, std::vector<LvmLogicalVolume> logicalVolumes = {}) {
  LvmPhysicalVolume volume;
  volume.deviceName = deviceName;
  volume.devicePath = deviceName.substr(0, deviceName.find(':'));
  volume.vgId = vgId;
  volume.pvUuid = pvUuid;
  volume.inPartition = inPartition;
  volume.sizeBytes = 2 * kGiB;
  volume.extentSize = 8192;
  volume.dataStartSector = 2048;
  volume.logicalVolumes = std::move(logicalVolumes);
  return volume;
}

// The tree as lines: two spaces per depth, then the five columns joined by '|'.
std::vector<std::string> Lines(const TreeListModel& model, const TreeListItem* parent = nullptr) {
  std::vector<std::string> lines;
  for (const TreeListItem* node : model.Children(parent)) {
    std::string line(static_cast<std::size_t>(model.Depth(node)) * 2, ' ');
    for (int column = 0; column < 5; ++column) line += (column ? "|" : "") + model.GetItemText(node, column);
    lines.push_back(line);
    for (auto& below : Lines(model, node)) lines.push_back(std::move(below));
  }
  return lines;
}

void MakeFile(const fs::path& path, std::uint64_t size) {
  std::ofstream(path).close();
  fs::resize_file(path, size);
}

class DeviceTreeTest : public ::testing::Test {
 protected:
  DeviceTreeTest() { tree.CreateColumns(); }
  SourceLists lists;
  TreeListModel model;
  DeviceTree tree{model, lists};
};

TEST_F(DeviceTreeTest, ColumnsOfTheDiskView) {
  ASSERT_EQ(model.GetColumnCount(), 5);
  const char* const headings[] = {"磁盘", "标签", "文件类型", "起始地址", "大小"};
  for (int column = 0; column < 5; ++column) EXPECT_EQ(model.GetColumnHeading(column), headings[column]);
}

TEST_F(DeviceTreeTest, TwoDrivesInOrderWithTheirPartitions) {
  auto mounted = Partition("Partition0", 0x07, 2048, 2 * kGiB / 512, "");
  mounted.driveLetter = "D:";
  auto lvm = Partition("Partition3", 0x8E, 20000, 2 * kGiB / 512, "ignored", "EXT");
  lvm.isLvmPv = 1;
  lists.diskSources.push_back(Drive(0, "DISK0",
                                    {mounted, Partition("Partition1", 0x05, 63, 1024, "x"),
                                     Partition("Partition2", 0x83, 4096, 4 * kGiB / 512, "root", "EXT4"), lvm}));
  lists.diskSources.push_back(Drive(
      1, "DISK1",
      {Partition("Partition0", 0x06, 63, kGiB / 512, "MYDISK"), Partition("Partition1", 0x0C, 100, kGiB / 512, "BIG"),
       Partition("Partition2", 0x82, 200, kGiB / 512, "swap", "SWAP"),
       Partition("Partition3", 0xAF, 300, kGiB / 512, "mac", "HFS+")}));
  tree.PopulateDeviceTree();

  const std::vector<std::string> expected = {
      "ATADISK001A|||0|100.0 GB",
      "  D:||NTFS|2048 sectors|2.0 GB",
      "  Partition1|x||63 sectors|0.0 GB",
      "  Partition2|root|EXT4|4096 sectors|4.0 GB",
      "  Partition3|LVM|EXT|20000 sectors|2.0 GB",
      "ATADISK111A|||0|100.0 GB",
      "  Partition0|MYDISK|FAT16|63 sectors|1.0 GB",
      "  Partition1|BIG|FAT32|100 sectors|1.0 GB",
      "  Partition2|swap||200 sectors|1.0 GB",
      "  Partition3|mac|HFS+|300 sectors|1.0 GB",
  };
  EXPECT_EQ(Lines(model), expected);
  EXPECT_TRUE(tree.shownGroups().empty());
  EXPECT_EQ(model.GetItemTextColor(model.GetRootItem()), 0u);
}

TEST_F(DeviceTreeTest, PartitionTypeColumnByTypeByte) {
  struct Case {
    std::uint8_t typeByte;
    const char* column2;
  } const cases[] = {{0x04, "FAT16"}, {0x06, "FAT16"}, {0x0E, "FAT16"}, {0x07, "NTFS"}, {0x0D, "NTFS"},
                     {0x0B, "FAT32"}, {0x0C, "FAT32"}, {0x83, "fs"},    {0x88, "fs"},   {0x8E, "fs"},
                     {0xAF, "fs"},    {0x05, ""},      {0x00, ""},      {0xEE, ""}};
  std::vector<PartitionRecord> partitions;
  for (const auto& c : cases) partitions.push_back(Partition("P", c.typeByte, 1, 1, "", "fs"));
  lists.diskSources.push_back(Drive(0, "D", partitions));
  tree.PopulateDeviceTree();
  const auto& children = model.Children(model.GetRootItem());
  ASSERT_EQ(children.size(), std::size(cases));
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(model.GetItemText(children[i], kFsTypeColumn), cases[i].column2) << int(cases[i].typeByte);
  }
}

TEST_F(DeviceTreeTest, OneGroupOnTwoDrivesGivesOneLvmNode) {
  lists.diskSources.push_back(Drive(0, "D", {}));
  lists.physicalVolumes.push_back(Physical("/missing/sda:Partition1", "vg-one", "uuidA", 1,
                                           {Logical("root", 8388608, {Segment("uuidA", 1)}), Logical("empty", 0, {})}));
  lists.physicalVolumes.push_back(Physical("/missing/sdb", "vg-one", "uuidB", 0,
                                           {Logical("root", 8388608, {Segment("uuidA", 1)}), Logical("empty", 0, {})}));
  tree.PopulateDeviceTree();

  // The first volume's device cannot be opened, so the probe finds nothing;
  // the start is its data start plus one extent.
  const std::vector<std::string> expected = {
      "ATAD01A|||0|100.0 GB",
      "LVM|vg-one|||",
      "  /missing/sda:Partition1|3||0|2.0 GB",
      "    root|2||10240 sectors|4.0 GB",
      "    empty|2|||0.0 GB",
      "  /missing/sdb|1||0|2.0 GB",
  };
  EXPECT_EQ(Lines(model), expected);
  ASSERT_EQ(tree.shownGroups().size(), 1u);
  EXPECT_EQ(tree.shownGroups()[0].first, "vg-one");
  EXPECT_EQ(tree.shownGroups()[0].second, model.Children(nullptr)[1]);
  EXPECT_EQ(model.GetItemTextColor(tree.shownGroups()[0].second), 0x6464C8u);
}

TEST_F(DeviceTreeTest, TwoGroupsGiveTwoLvmNodes) {
  lists.physicalVolumes.push_back(Physical("a.img", "vg-a", "A", 0, {Logical("la", 2048, {Segment("nowhere", 0)})}));
  lists.physicalVolumes.push_back(Physical("b.img", "vg-b", "B", 0, {Logical("lb", 2048, {Segment("nowhere", 2)})}));
  lists.physicalVolumes.push_back(Physical("c.img", "vg-a", "C", 0, {Logical("la", 2048, {Segment("nowhere", 0)})}));
  tree.PopulateDeviceTree();
  // A first segment whose volume is not loaded shows "EXT" and a start from
  // the volume it is listed under.
  const std::vector<std::string> expected = {
      "LVM|vg-a|||",      "  a.img|1||0|2.0 GB", "    la|2|EXT|2048 sectors|0.0 GB", "  c.img|1||0|2.0 GB",
      "LVM|vg-b|||",      "  b.img|1||0|2.0 GB", "    lb|2|EXT|18432 sectors|0.0 GB",
  };
  EXPECT_EQ(Lines(model), expected);
  ASSERT_EQ(tree.shownGroups().size(), 2u);
  EXPECT_EQ(tree.shownGroups()[1].first, "vg-b");
}

TEST_F(DeviceTreeTest, StartUpListsLogicalVolumesUntilTheFirstIsShown) {
  // The first volume of the group carries no logical volumes; at start-up
  // the second one's are shown although its group already has a node, and
  // once one is shown the third's are not.
  lists.physicalVolumes.push_back(Physical("a.img", "vg", "A", 0));
  lists.physicalVolumes.push_back(Physical("b.img", "vg", "B", 0, {Logical("lv", 2048, {})}));
  lists.physicalVolumes.push_back(Physical("c.img", "vg", "C", 0, {Logical("lv", 2048, {})}));
  tree.PopulateDeviceTree();
  std::vector<std::string> expected = {
      "LVM|vg|||", "  a.img|1||0|2.0 GB", "  b.img|1||0|2.0 GB", "    lv|2|||0.0 GB", "  c.img|1||0|2.0 GB",
  };
  EXPECT_EQ(Lines(model), expected);

  // Outside start-up a found group never lists them.
  LvmPhysicalVolume late = Physical("d.img", "vg", "D", 0, {Logical("lv", 2048, {})});
  tree.AddPhysicalVolumeNode(late);
  expected.push_back("  d.img|1||0|2.0 GB");
  EXPECT_EQ(Lines(model), expected);
}

TEST_F(DeviceTreeTest, LogicalVolumeOnALoadedVolumeIsProbedAtItsStart) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img was not built";
  const auto image = testing::FixturePath("mbr-ext4.img");
  // The ext4 file system starts at sector 2048 = 0 + 2 extents of 1024.
  auto holder = Physical(image, "vg", "holder", 0);
  holder.dataStartSector = 0;
  holder.extentSize = 1024;
  auto shown = Physical("shown.img", "vg", "shown", 0,
                        {Logical("data", 100352, {Segment("holder", 2)}), Logical("off", 2048, {Segment("holder", 3)})});
  lists.physicalVolumes = {shown, holder};
  tree.PopulateDeviceTree();

  const TreeListItem* pvNode = model.GetChildItem(model.GetRootItem());
  ASSERT_NE(pvNode, nullptr);
  ASSERT_EQ(model.Children(pvNode).size(), 2u);
  const TreeListItem* data = model.Children(pvNode)[0];
  const TreeListItem* off = model.Children(pvNode)[1];
  EXPECT_EQ(model.GetItemText(data, kFsTypeColumn), "EXT4");
  EXPECT_EQ(model.GetItemText(data, kStartColumn), "2048 sectors");
  EXPECT_EQ(model.GetItemText(data, kSizeColumn), FormatSizeGB(100352ull * 512));
  EXPECT_EQ(lists.physicalVolumes[0].logicalVolumes[0].fsType, "EXT4");
  // A loaded volume without a file system at that start shows an empty type.
  EXPECT_EQ(model.GetItemText(off, kFsTypeColumn), "");
  EXPECT_EQ(model.GetItemText(off, kStartColumn), "3072 sectors");
  EXPECT_EQ(lists.physicalVolumes[0].logicalVolumes[1].fsType, "");
}

TEST_F(DeviceTreeTest, RefreshProbesLogicalVolumesOnceTheirVolumeIsLoaded) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img was not built";
  const auto image = testing::FixturePath("mbr-ext4.img");
  lists.physicalVolumes.push_back(
      Physical("shown.img", "vg", "shown", 0,
               {Logical("first", 2048, {Segment("holder", 2)}), Logical("second", 2048, {Segment("holder", 2)}),
                Logical("bare", 2048, {})}));
  tree.PopulateDeviceTree();
  TreeListItem* group = model.GetRootItem();
  const TreeListItem* pvNode = model.GetChildItem(group);
  const auto column2 = [&] {
    std::vector<std::string> texts;
    for (const auto* node : model.Children(pvNode)) texts.push_back(model.GetItemText(node, kFsTypeColumn));
    return texts;
  };
  EXPECT_EQ(column2(), (std::vector<std::string>{"EXT", "EXT", ""}));

  // Still not loaded: nothing changes.
  tree.RefreshVolumeGroup(group);
  EXPECT_EQ(column2(), (std::vector<std::string>{"EXT", "EXT", ""}));

  auto holder = Physical(image, "other", "holder", 0);
  holder.dataStartSector = 0;
  holder.extentSize = 1024;
  lists.physicalVolumes.push_back(holder);
  tree.RefreshVolumeGroup(model.Children(pvNode)[0]);  // not a group node: nothing
  EXPECT_EQ(column2(), (std::vector<std::string>{"EXT", "EXT", ""}));
  tree.RefreshVolumeGroup(group);
  EXPECT_EQ(column2(), (std::vector<std::string>{"EXT4", "EXT4", ""}));
  EXPECT_EQ(lists.physicalVolumes[0].logicalVolumes[0].fsType, "");  // a refresh leaves the record

  // The refresh stops at the first node whose logical volume is gone.
  model.SetItemText(model.Children(pvNode)[0], "EXT", kFsTypeColumn);
  model.SetItemText(model.Children(pvNode)[1], "EXT", kFsTypeColumn);
  lists.physicalVolumes[0].logicalVolumes[0].name = "renamed";
  tree.RefreshVolumeGroup(group);
  EXPECT_EQ(column2(), (std::vector<std::string>{"EXT", "EXT", ""}));
}

class DeviceTreeImageTest : public DeviceTreeTest {
 protected:
  testing::TempDir dir;
  testing::RecordingNotifier notifier;
};

TEST_F(DeviceTreeImageTest, RefusesEmptyAndLoadedPaths) {
  const auto image = (dir / "disk.img").string();
  MakeFile(image, 1 << 20);
  EXPECT_FALSE(tree.OpenImageCommand(""));
  EXPECT_TRUE(tree.OpenImageCommand(image));
  EXPECT_FALSE(tree.OpenImageCommand(image));
  // The device path of a physical volume counts as loaded too.
  const auto volumeImage = (dir / "pv.img").string();
  MakeFile(volumeImage, 1 << 20);
  lists.physicalVolumes.push_back(Physical(volumeImage + ":Partition0", "vg", "A", 1));
  EXPECT_EQ(tree.OpenImageWithOutcome(volumeImage), DeviceTree::OpenImageOutcome::kRefused);

  ASSERT_EQ(notifier.messages.size(), 3u);
  EXPECT_EQ(notifier.messages[0].text, "请选择镜像文件");
  EXPECT_EQ(notifier.messages[1].text, "已经加载此文件");
  EXPECT_EQ(notifier.messages[2].text, "已经加载此文件");
  for (const auto& message : notifier.messages) {
    EXPECT_EQ(message.caption, "error");
    EXPECT_EQ(message.buttons, MessageButtons::kOk);
  }
  EXPECT_EQ(lists.diskSources.size(), 1u);
  EXPECT_EQ(Lines(model), (std::vector<std::string>{image + "|||0|0.0 GB"}));
}

TEST_F(DeviceTreeImageTest, PathDifferingInCaseIsOpenedAgain) {
  const auto lower = (dir / "disk.img").string();
  const auto upper = (dir / "DISK.img").string();
  MakeFile(lower, 1 << 20);
  MakeFile(upper, 1 << 20);
  EXPECT_TRUE(tree.OpenImageCommand(lower));
  EXPECT_TRUE(tree.OpenImageCommand(upper));
  EXPECT_TRUE(notifier.messages.empty());
  ASSERT_EQ(lists.diskSources.size(), 2u);
  EXPECT_EQ(model.GetItemText(model.Children(nullptr)[1]), upper);
}

TEST_F(DeviceTreeImageTest, UnopenableFileChangesNothingSilently) {
  lists.diskSources.push_back(Drive(0, "D", {}));
  tree.PopulateDeviceTree();
  lists.lvmDiscovery = 2;
  EXPECT_EQ(tree.OpenImageWithOutcome((dir / "missing.img").string()), DeviceTree::OpenImageOutcome::kNotOpened);
  EXPECT_FALSE(tree.OpenImageCommand(dir.path().string()));
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(lists.diskSources.size(), 1u);
  EXPECT_EQ(model.GetItemCount(), 1u);
  EXPECT_EQ(lists.lvmDiscovery, 2u);
}

TEST_F(DeviceTreeImageTest, NewImagesGoToTheEndOfTheTopLevel) {
  lists.physicalVolumes.push_back(Physical("a.img", "vg", "A", 0));
  lists.diskSources.push_back(Drive(0, "D", {}));
  tree.PopulateDeviceTree();
  const auto first = (dir / "b.img").string();
  const auto second = (dir / "a.img").string();
  MakeFile(first, 1 << 20);
  MakeFile(second, 1 << 20);
  ASSERT_TRUE(tree.OpenImageCommand(first));
  ASSERT_TRUE(tree.OpenImageCommand(second));
  std::vector<std::string> texts;
  for (const auto* node : model.Children(nullptr)) texts.push_back(model.GetItemText(node));
  EXPECT_EQ(texts, (std::vector<std::string>{"ATAD01A", "LVM", first, second}));
}

TEST_F(DeviceTreeImageTest, ClosingAnImageNodeAllowsReopening) {
  const auto image = (dir / "disk.img").string();
  const auto other = (dir / "other.img").string();
  MakeFile(image, 1 << 20);
  MakeFile(other, 1 << 20);
  ASSERT_TRUE(tree.OpenImageCommand(image));
  ASSERT_TRUE(tree.OpenImageCommand(other));

  model.SelectItem(model.GetRootItem());
  tree.CloseDeviceNode(model.GetSelectedItem());
  ASSERT_EQ(lists.diskSources.size(), 1u);
  EXPECT_EQ(lists.diskSources[0].path, other);
  EXPECT_EQ(Lines(model), (std::vector<std::string>{other + "|||0|0.0 GB"}));

  EXPECT_TRUE(tree.OpenImageCommand(image));
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(model.GetItemText(model.Children(nullptr)[1]), image);
}

// One file is one source however its path is spelt: relative, with "./"
// or "..", or through a symbolic link, it is refused once loaded.
TEST_F(DeviceTreeImageTest, RefusesEverySpellingOfALoadedImage) {
  const fs::path image = dir / "disk.img";
  MakeFile(image.string(), 1 << 20);
  fs::create_directory(dir / "sub");
  fs::create_symlink(image, dir / "link.img");
  fs::create_symlink("link.img", dir / "chain.img");
  ASSERT_TRUE(tree.OpenImageCommand(image.string()));
  const std::vector<std::string> spellings = {
      fs::relative(image, fs::current_path()).string(),
      "./" + fs::relative(image, fs::current_path()).string(),
      (dir / "sub" / ".." / "disk.img").string(),
      (dir / "link.img").string(),
      (dir / "chain.img").string(),
      fs::relative(dir / "link.img", fs::current_path()).string(),
  };
  for (const std::string& spelling : spellings) {
    SCOPED_TRACE(spelling);
    notifier.messages.clear();
    EXPECT_TRUE(IsLoadedPath(lists, spelling));
    EXPECT_EQ(tree.OpenImageWithOutcome(spelling), DeviceTree::OpenImageOutcome::kRefused);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, "已经加载此文件");
    EXPECT_EQ(notifier.messages[0].caption, "error");
  }
  EXPECT_EQ(lists.diskSources.size(), 1u);
  EXPECT_EQ(model.Children(nullptr).size(), 1u);
  // The spelling first used stays the source's name; another file beside
  // it is no duplicate.
  EXPECT_EQ(lists.diskSources[0].path, image.string());
  const fs::path other = dir / "other.img";
  MakeFile(other.string(), 1 << 20);
  EXPECT_FALSE(IsLoadedPath(lists, other.string()));
}

TEST_F(DeviceTreeImageTest, ClosingAnImageKeepsThePhysicalVolumesOfItsPartitions) {
  const auto image = (dir / "disk.img").string();
  MakeFile(image, 1 << 20);
  ASSERT_TRUE(tree.OpenImageCommand(image));
  // As if the image's partition held a physical volume.
  lists.physicalVolumes.push_back(Physical(image + ":Partition0", "vg", "A", 1));
  tree.AddPhysicalVolumeNode(lists.physicalVolumes.back());

  tree.CloseDeviceNode(model.GetRootItem());
  EXPECT_TRUE(lists.diskSources.empty());
  ASSERT_EQ(lists.physicalVolumes.size(), 1u);
  EXPECT_EQ(Lines(model), (std::vector<std::string>{"LVM|vg|||", "  " + image + ":Partition0|3||0|2.0 GB"}));
  // Its records still count as loaded.
  EXPECT_FALSE(tree.OpenImageCommand(image));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "已经加载此文件");
}

TEST_F(DeviceTreeTest, DrivesAndChildNodesAreNotClosed) {
  lists.diskSources.push_back(Drive(0, "D", {Partition("Partition0", 0x83, 1, 1)}));
  tree.PopulateDeviceTree();
  tree.CloseDeviceNode(nullptr);
  tree.CloseDeviceNode(model.GetChildItem(model.GetRootItem()));
  tree.CloseDeviceNode(model.GetRootItem());
  EXPECT_EQ(lists.diskSources.size(), 1u);
  EXPECT_EQ(model.GetItemCount(), 2u);
}

TEST_F(DeviceTreeTest, ClosingAGroupNodeDiscardsTheVolumesItShows) {
  lists.physicalVolumes.push_back(Physical("a.img", "vg-a", "A", 0, {Logical("lv", 2048, {})}));
  lists.physicalVolumes.push_back(Physical("b.img", "vg-b", "B", 0));
  lists.physicalVolumes.push_back(Physical("c.img", "vg-a", "C", 0));
  // Same device name in another group: shown under the other node.
  lists.physicalVolumes.push_back(Physical("a.img", "vg-b", "A2", 0));
  tree.PopulateDeviceTree();
  // A record of the group that no node shows.
  lists.physicalVolumes.push_back(Physical("hidden.img", "vg-a", "H", 0));

  TreeListItem* groupA = model.GetRootItem();
  ASSERT_EQ(model.GetItemText(groupA, kLabelColumn), "vg-a");
  tree.CloseDeviceNode(groupA);

  std::vector<std::string> remaining;
  for (const auto& volume : lists.physicalVolumes) remaining.push_back(volume.pvUuid);
  EXPECT_EQ(remaining, (std::vector<std::string>{"B", "A2", "H"}));
  ASSERT_EQ(tree.shownGroups().size(), 1u);
  EXPECT_EQ(tree.shownGroups()[0].first, "vg-b");
  EXPECT_EQ(Lines(model), (std::vector<std::string>{"LVM|vg-b|||", "  b.img|1||0|2.0 GB", "  a.img|1||0|2.0 GB"}));

  // The group gets a fresh node, with its logical volumes, when a volume of
  // it is added again.
  LvmPhysicalVolume again = Physical("a.img", "vg-a", "A", 0, {Logical("lv", 2048, {})});
  tree.AddPhysicalVolumeNode(again);
  EXPECT_EQ(Lines(model).back(), "    lv|2|||0.0 GB");
  EXPECT_EQ(tree.shownGroups().size(), 2u);
}

TEST_F(DeviceTreeImageTest, ImageWithTwoLvmPartitions) {
  testing::LvmTestImages images;
  if (!images.ok()) GTEST_SKIP() << images.reason();
  ASSERT_TRUE(tree.OpenImageCommand(images.disk));
  ASSERT_EQ(lists.lvmDiscovery, 2u) << "the walk found no physical volume in the partitions";

  ASSERT_EQ(lists.diskSources.size(), 1u);
  ASSERT_EQ(lists.physicalVolumes.size(), 2u);
  const auto& top = model.Children(nullptr);
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(model.GetItemText(top[0]), images.disk);
  ASSERT_EQ(model.Children(top[0]).size(), 2u);
  for (const auto* partition : model.Children(top[0])) {
    EXPECT_EQ(model.GetItemText(partition, kLabelColumn), "LVM");
    EXPECT_EQ(model.GetItemText(partition, kFsTypeColumn), "EXT");
  }
  // Both volumes are loaded before their nodes are added: lvdata starts at
  // the first partition + the data start, lvpair on the second partition.
  const std::vector<std::string> expected = {
      "LVM|" + lists.physicalVolumes[0].vgId + "|||",
      "  " + lists.physicalVolumes[0].deviceName + "|3||0|0.0 GB",
      "    lvdata|2|EXT4|4096 sectors|0.0 GB",
      "    lvpair|2||36864 sectors|0.0 GB",
      "  " + lists.physicalVolumes[1].deviceName + "|3||0|0.0 GB",
  };
  std::vector<std::string> group = {model.GetItemText(top[1]) + "|" + model.GetItemText(top[1], kLabelColumn) + "|||"};
  for (auto& line : Lines(model, top[1])) group.push_back(std::move(line));
  EXPECT_EQ(group, expected);
  EXPECT_EQ(lists.physicalVolumes[0].deviceName.rfind(images.disk + ":", 0), 0u) << lists.physicalVolumes[0].deviceName;
}

TEST_F(DeviceTreeImageTest, WholeImageVolumesOfOneGroupShareOneNode) {
  testing::LvmTestImages images;
  if (!images.ok()) GTEST_SKIP() << images.reason();
  ASSERT_TRUE(tree.OpenImageCommand(images.pv1));
  ASSERT_EQ(lists.lvmDiscovery, 1u) << "the walk found no physical volume covering the image";
  ASSERT_TRUE(tree.OpenImageCommand(images.pv2));
  EXPECT_TRUE(lists.diskSources.empty());
  // When the first image made the group node, lvpair's volume was not loaded
  // yet: "EXT" and a start taken from the first volume.
  std::vector<std::string> expected = {"LVM|" + lists.physicalVolumes[0].vgId + "|||",
                                       "  " + images.pv1 + "|1||0|0.0 GB", "    lvdata|2|EXT4|2048 sectors|0.0 GB",
                                       "    lvpair|2|EXT|2048 sectors|0.0 GB", "  " + images.pv2 + "|1||0|0.0 GB"};
  EXPECT_EQ(Lines(model), expected);

  // Now that it is loaded, a refresh probes it: no file system there.
  tree.RefreshVolumeGroup(model.GetRootItem());
  expected[3] = "    lvpair|2||2048 sectors|0.0 GB";
  EXPECT_EQ(Lines(model), expected);
  const TreeListItem* lvpair = model.Children(model.Children(model.GetRootItem())[0])[1];
  const auto rows = InformationRows(lists, model, lvpair);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].value, images.pv2 + ";" + images.pv2 + ";");
  EXPECT_EQ(rows[3].value, "0G(16384 Sectors)");

  // Loaded as physical volumes, the paths are refused a second time...
  EXPECT_FALSE(tree.OpenImageCommand(images.pv2));
  // ...until the group node is closed.
  tree.CloseDeviceNode(model.GetRootItem());
  EXPECT_TRUE(lists.physicalVolumes.empty());
  EXPECT_EQ(model.GetItemCount(), 0u);
  EXPECT_TRUE(tree.OpenImageCommand(images.pv2));
  EXPECT_EQ(model.GetItemCount(), 4u);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "已经加载此文件");
}

// Adding the nodes of logical volumes probes each one's file system on its
// first segment's physical volume; one refresh of the group opens that
// image once for all of them.
TEST(DeviceProbes, RefreshOpensTheImageOnceForAllItsVolumes) {
  if (!testing::HaveFixture("lvm-pair-a.img") || !testing::HaveFixture("lvm-pair-b.img")) GTEST_SKIP() << "LVM fixtures not built";
  SourceLists lists;
  testing::RecordingNotifier notifier;
  const std::string a = testing::FixturePath("lvm-pair-a.img");
  TreeListModel model;
  DeviceTree tree(model, lists);
  tree.CreateColumns();
  ASSERT_EQ(tree.OpenImageWithOutcome(a), DeviceTree::OpenImageOutcome::kAdded);
  TreeListItem* group = model.GetRootItem();
  ASSERT_TRUE(group);
  const TreeListItem* pvNode = model.GetChildItem(group);
  ASSERT_TRUE(pvNode);
  ASSERT_EQ(model.Children(pvNode).size(), 3u);
  testing::RecordingOpener opens;
  tree.RefreshVolumeGroup(group);
  EXPECT_EQ(opens.OpensOf(a), 1u);
  for (const TreeListItem* node : model.Children(pvNode)) EXPECT_EQ(model.GetItemText(node, kFsTypeColumn), "EXT4");
}

}  // namespace
}  // namespace ferrox
