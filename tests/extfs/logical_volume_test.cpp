#include <gtest/gtest.h>

#include "extfs/volume_open.h"
#include "storage/source_lists.h"
#include "tests/support/lvm_builders.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/recording_notifier.h"
#include "volumes/lvm/lvm_mapping.h"
#include "volumes/lvm/metadata_parser.h"

namespace ferrox {
namespace {

// A physical volume record over a fixture image whose data area starts at
// sector 0, so the logical volume is the image's file system itself.
LvmPhysicalVolume ImageVolume(const std::string& image, const std::string& uuid) {
  LvmPhysicalVolume pv;
  pv.devicePath = testing::FixturePath(image);
  pv.deviceName = image;
  pv.pvUuid = uuid;
  pv.extentSize = 8192;  // 4 MiB
  pv.dataStartSector = 0;
  return pv;
}

TEST(OpenLogicalVolume, MissingPhysicalVolumeIsNamed) {
  SourceLists lists;
  testing::RecordingNotifier notifier;
  LvmLogicalVolume lv;
  lv.name = "lvdata";
  lv.sizeSectors = 32 * 8192;
  lv.segments = {testing::MakeSegment(0, 32, "NotLoadedPv0123", 0)};
  ExtVolume volume;
  EXPECT_FALSE(OpenLogicalVolumeVolume(volume, lists, lv));
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "NotLoadedPv0123没有加载");
  EXPECT_TRUE(volume.tree().roots.empty());
  EXPECT_EQ(volume.fileSystem().logicalVolume, &lv);
  EXPECT_EQ(volume.volumeDevice(), nullptr);
}

TEST(OpenLogicalVolume, NoSegmentsIsAnEmptySuccess) {
  LvmLogicalVolume lv;
  ExtVolume volume;
  volume.fileSystem().logicalVolume = &lv;
  EXPECT_EQ(volume.OpenLogicalVolume(LogicalVolumeHolders{}), 0);
  EXPECT_TRUE(volume.tree().roots.empty());
}

// Two segments: the first on a loaded volume, the second on one that is
// not. The superblock and tree come from the first; files whose blocks lie
// in it are listed.
TEST(OpenLogicalVolume, SecondSegmentOnAMissingVolume) {
  if (!testing::HaveFixture("ext2-1k.img")) GTEST_SKIP();
  SourceLists lists;
  testing::RecordingNotifier notifier;
  lists.physicalVolumes.push_back(ImageVolume("ext2-1k.img", "PvOne"));
  LvmLogicalVolume lv;
  lv.name = "lvroot";
  lv.sizeSectors = 32ull * 8192;
  lv.segments = {testing::MakeSegment(0, 16, "PvOne", 0), testing::MakeSegment(16, 16, "PvMissing", 0)};
  ExtVolume volume;
  volume.fileSystem().logicalVolume = &lv;
  std::vector<std::uint8_t> probe(1024);
  const bool lvReads = ReadLogicalVolume(lists, lv, 1024, probe.data(), probe.size());
  ASSERT_EQ(volume.OpenLogicalVolume(FindHolders(lists, lv)), 0);
  EXPECT_EQ(volume.fileSystem().blockSize(), 1024u);
  // The volume's device stays for the reads after the build (a listing,
  // an export); byte 0 is the logical volume's first.
  ASSERT_NE(volume.volumeDevice(), nullptr);
  EXPECT_EQ(volume.volumeDevice()->Size(), lv.sizeSectors * 512);
  ASSERT_TRUE(lvReads);
  ASSERT_EQ(volume.tree().roots.size(), 1u);  // no metadata folder on a logical volume
  const auto tree = testing::ListTree(volume);
  EXPECT_TRUE(tree.count("readme.txt"));
  EXPECT_TRUE(tree.count("docs/letters/letter1.txt"));
  EXPECT_TRUE(notifier.messages.empty());
}

// Segments whose areas do not hold the volume's bytes as they are refuse
// the open with one message before any device is touched, whatever the
// first stripe's extents happen to contain.
TEST(OpenLogicalVolume, RefusesSegmentsItCannotMap) {
  struct Row {
    const char* what;
    std::string segment;
    std::string message;
  };
  const std::string head = "segment1 {\nstart_extent = 0\nextent_count = 4\n\n";
  const Row rows[] = {
      {"raid1", head + "type = \"raid1\"\ndevice_count = 2\nraids = [\n\"lvx_rmeta_0\", \"lvx_rimage_0\"\n]\n}\n",
       "逻辑卷lvx的段类型raid1不支持读取"},
      {"thin", head + "type = \"thin\"\nthin_pool = \"pool\"\ntransaction_id = 0\ndevice_id = 1\n}\n",
       "逻辑卷lvx的段类型thin不支持读取"},
      {"snapshot", head + "type = \"snapshot\"\nchunk_size = 8\norigin = \"lvo\"\ncow_store = \"lvx\"\n}\n",
       "逻辑卷lvx的段类型snapshot不支持读取"},
      {"one stripe of two listed",
       head + "type = \"striped\"\nstripe_count = 2\nstripe_size = 128\n\nstripes = [\n\"pv0\", 0\n]\n}\n",
       "逻辑卷lvx的条带信息无效"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SourceLists lists;
    testing::RecordingNotifier notifier;
    int opens = 0;
    const auto previous = SetDeviceOpener([&opens](const std::string&, DeviceAccess) -> std::unique_ptr<Device> {
      ++opens;
      return nullptr;
    });
    LvmPhysicalVolume pv;
    pv.pvUuid = "REFUSE00000000000000000000000001";
    ParseVgMetadata("vgx {\nid = \"G\"\nextent_size = 2048\n\nphysical_volumes {\n\npv0 {\n"
                    "id = \"REFUSE-0000-0000-0000-0000-0000-000001\"\npe_start = 2048\npe_count = 31\n}\n}\n\n"
                    "logical_volumes {\n\nlvx {\nsegment_count = 1\n\n" + row.segment + "}\n}\n}\n",
                    pv, 0);
    lists.physicalVolumes.push_back(std::move(pv));
    ExtVolume volume;
    EXPECT_FALSE(OpenLogicalVolumeVolume(volume, lists, lists.physicalVolumes.back().logicalVolumes.at(0)));
    SetDeviceOpener(previous);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text, row.message);
    EXPECT_EQ(notifier.messages[0].caption, "error");
    EXPECT_EQ(opens, 0);
    EXPECT_TRUE(volume.tree().roots.empty());
  }
}

}  // namespace
}  // namespace ferrox
