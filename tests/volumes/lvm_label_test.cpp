/*
 * Checks that ProbeLvmLabel finds a label in the sector after a given start sector and fills an
 * LvmPhysicalVolume from the metadata text it leads to. The way there is the same throughout: the
 * label sector gives the metadata area, the area's header gives the text. Tests on whole images
 * compare the record with a table and with a second parser that gets the same text through
 * FixtureText. The damage tests load the start of an image into memory, change or cut bytes and
 * probe a MemoryDevice. kLvmLabelFound speaks for the label alone; an empty vgId tells that no
 * group metadata was read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "storage/byte_reader.h"
#include "storage/memory_device.h"
#include "tests/volumes/lvm_reference_parser.h"
#include "tests/volumes/lvm_test_support.h"
#include "volumes/lvm/lvm_label.h"
#include "volumes/lvm/metadata_text.h"

namespace ferrox {
namespace {

// The partition begins at byte 1,048,576, so its label is in sector 2049 of the image.
constexpr std::uint64_t kMbrPartitionStart = 2048;

// What a probe at startSector must report. The strings are in the record's own form: pvUuid has
// neither dashes nor quotes, while vgId keeps both.
struct FixtureVolume {
  const char* image;
  std::uint64_t startSector;
  const char* pvUuid;
  const char* vgId;
  std::uint64_t deviceSectors;
  std::uint32_t extentCount;
  std::vector<std::string> logicalVolumes;
};

// Extents are 2,048 sectors and the data area starts 2,048 sectors in, which costs one extent:
// 32768 / 2048 = 16 leaves 15, 49152 gives 24 - 1 = 23, and 65536 gives 32 - 1 = 31. Both images
// of the pair list the same group and volumes, because each carries the metadata of the whole
// group.
const FixtureVolume kVolumes[] = {
    {"lvm-single.img", 0, "SINGLE00000000000000000000000001", "\"VGSING-0000-0000-0000-0000-0000-000011\"", 32768, 15,
     {"lvsingle"}},
    {"lvm-mbr.img", kMbrPartitionStart, "MBRPV000000000000000000000000002", "\"VGMBR0-0000-0000-0000-0000-0000-000012\"",
     49152, 23, {"lvmbr"}},
    {"lvm-pair-a.img", 0, "PAIRPA00000000000000000000000003", "\"VGPAIR-0000-0000-0000-0000-0000-000013\"", 65536, 31,
     {"lvspan", "lvstripe", "lvmany"}},
    {"lvm-pair-b.img", 0, "PAIRPB00000000000000000000000004", "\"VGPAIR-0000-0000-0000-0000-0000-000013\"", 65536, 31,
     {"lvspan", "lvstripe", "lvmany"}},
};

// The current metadata text of a fixture volume, read as the probe does.
std::string FixtureText(const std::string& image, std::uint64_t startSector) {
  auto device = OpenDevice(testing::FixturePath(image));
  if (!device) return {};
  std::uint8_t label[512] = {};
  device->ReadAt(startSector * 512 + 512, label, sizeof label);
  // The area's offset counts from the start of the physical volume, not of the image, so the
  // partition start has to be added.
  const std::uint64_t area = startSector * 512 + ByteReader(label, sizeof label).Le64(104);
  std::uint8_t header[512] = {};
  device->ReadAt(area, header, sizeof header);
  std::string text;
  // The last two numbers come from the area's header: the text's offset within the area, at byte
  // 40, and its length, at byte 48.
  ReadAreaMetadataText(*device, area, ByteReader(label, sizeof label).Le64(112), ByteReader(header, 512).Le64(40),
                       ByteReader(header, 512).Le32(48), text);
  return text;
}

TEST(LvmLabel, FixtureVolumes) {
  for (const auto& fixture : kVolumes) {
    SCOPED_TRACE(fixture.image);
    ASSERT_TRUE(testing::HaveFixture(fixture.image));
    auto device = OpenDevice(testing::FixturePath(fixture.image));
    ASSERT_TRUE(device);
    LvmPhysicalVolume record;
    ASSERT_EQ(ProbeLvmLabel(*device, record, fixture.startSector), kLvmLabelFound);
    EXPECT_EQ(record.pvUuid, fixture.pvUuid);
    EXPECT_EQ(record.vgId, fixture.vgId);
    EXPECT_EQ(record.extentSize, 2048u);
    EXPECT_EQ(record.deviceSectors, fixture.deviceSectors);
    // Counted from the start of the device: for lvm-mbr.img the data begins at 2048 + 2048 = 4096.
    EXPECT_EQ(record.dataStartSector, fixture.startSector + 2048);
    EXPECT_EQ(record.physicalExtentCount, fixture.extentCount);
    std::vector<std::string> names;
    for (const auto& lv : record.logicalVolumes) names.push_back(lv.name);
    EXPECT_EQ(names, fixture.logicalVolumes);
    // The plain parse of the same text agrees field by field.
    LvmPhysicalVolume plain;
    // The second parser is handed the text but not the label sector, so the uuid is copied over
    // before it runs.
    plain.pvUuid = record.pvUuid;
    reference::ParseMetadata(FixtureText(fixture.image, fixture.startSector), plain, fixture.startSector);
    EXPECT_EQ(reference::Describe(record), reference::Describe(plain));
  }
}

TEST(LvmLabel, FixtureSegments) {
  auto device = OpenDevice(testing::FixturePath("lvm-pair-b.img"));
  ASSERT_TRUE(device);
  LvmPhysicalVolume record;
  ASSERT_EQ(ProbeLvmLabel(*device, record, 0), kLvmLabelFound);
  ASSERT_EQ(record.logicalVolumes.size(), 3u);
  const auto& span = record.logicalVolumes[0];
  ASSERT_EQ(span.segments.size(), 2u);
  // Eight extents, 16,384 sectors: logical extents 0 to 3 are on the first volume from its extent
  // 1, and those from 4 on are on the second from its extent 3.
  EXPECT_EQ(span.sizeSectors, 8u * 2048u);
  EXPECT_EQ(span.segments[0].pvId, "PAIRPA00000000000000000000000003");
  EXPECT_EQ(span.segments[0].pvStartExtent, 1u);
  EXPECT_EQ(span.segments[1].pvId, "PAIRPB00000000000000000000000004");
  EXPECT_EQ(span.segments[1].startExtent, 4);
  EXPECT_EQ(span.segments[1].pvStartExtent, 3u);
  // Uses at() so that an empty segment list throws and fails the test instead of reading past the
  // vector.
  const auto& stripe = record.logicalVolumes[1].segments.at(0);
  EXPECT_EQ(stripe.stripeCount, 2);
  EXPECT_EQ(stripe.extentCount, 4u);
  EXPECT_EQ(stripe.pvId, "PAIRPA00000000000000000000000003");
  EXPECT_EQ(stripe.pvStartExtent, 10u);
  const auto& many = record.logicalVolumes[2];
  EXPECT_EQ(many.segmentCount, 12);
  ASSERT_EQ(many.segments.size(), 12u);
  // Each segment is one logical extent, and two neighbours share a physical extent number: 0 and 1
  // give 14, 10 and 11 give 19.
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(many.segments[i].startExtent, i);
    EXPECT_EQ(many.segments[i].pvStartExtent, static_cast<std::uint64_t>(14 + i / 2));
  }
  // Index 9 guards against matching names by prefix, since "segment1" is also the start of
  // "segment10".
  EXPECT_EQ(many.segments[9].pvId, "PAIRPB00000000000000000000000004");  // segment10, not segment1
}

TEST(LvmLabel, WrittenByLvmTools) {
  const auto layout = testing::ReadLvmLayout();
  ASSERT_TRUE(layout.present);
  if (!layout.madeByTools) GTEST_SKIP() << "no usable loop device: the LVM fixtures were written by hand, not by LVM2";
  // vgcfgrestore wrote a second metadata copy after the one vgcreate made,
  // with its own device hints.
  const std::string text = FixtureText("lvm-pair-a.img", 0);
  // The header must lead to the second copy of the text. The line end in the pattern keeps a
  // number such as 20 from matching.
  EXPECT_NE(text.find("seqno = 2\n"), std::string::npos);
  EXPECT_NE(text.find("device = \"/dev/loop"), std::string::npos);
  EXPECT_EQ(text.find("\n\t"), std::string::npos);  // metadata areas hold the text without indentation
}

// The result has the requested size even if the image is shorter or cannot be opened; what was not
// read is zero.
std::vector<std::uint8_t> FixtureHead(const std::string& image, std::size_t bytes) {
  std::vector<std::uint8_t> head(bytes);
  auto device = OpenDevice(testing::FixturePath(image));
  if (device) device->ReadAt(0, head.data(), head.size());
  return head;
}

TEST(LvmLabel, OnlySectorOneCounts) {
  const auto head = FixtureHead("lvm-single.img", 1 << 20);
  for (int sector : {0, 2, 3}) {
    auto moved = head;
    if (moved.size() < 2048) FAIL() << "short fixture";
    // Sector 1 is cleared first and the label then copied from the untouched head, so exactly one
    // label remains, in the wrong sector.
    std::fill(moved.begin() + 512, moved.begin() + 1024, 0);
    std::copy(head.begin() + 512, head.begin() + 1024, moved.begin() + sector * 512);
    MemoryDevice device(moved);
    LvmPhysicalVolume record;
    // A marker value: a probe that finds no label must leave the caller's record alone.
    record.deviceName = "untouched";
    EXPECT_EQ(ProbeLvmLabel(device, record, 0), kLvmNoLabel) << sector;
    EXPECT_EQ(record.pvUuid, "");
    EXPECT_EQ(record.deviceName, "untouched");
  }
  // The MBR image's sector 1 is empty; its partition's sector 1 is the label.
  auto device = OpenDevice(testing::FixturePath("lvm-mbr.img"));
  ASSERT_TRUE(device);
  LvmPhysicalVolume record;
  // The probe looks one sector past its start: 0 leads to sector 1, the partition start - 1 to
  // sector 2048 and the start + 1 to sector 2050. None of them is the label's sector 2049.
  EXPECT_EQ(ProbeLvmLabel(*device, record, 0), kLvmNoLabel);
  EXPECT_EQ(ProbeLvmLabel(*device, record, kMbrPartitionStart - 1), kLvmNoLabel);
  EXPECT_EQ(ProbeLvmLabel(*device, record, kMbrPartitionStart + 1), kLvmNoLabel);
  // Adding 1 to the largest start sector wraps to 0, so the probe must refuse it before it
  // computes an offset.
  EXPECT_EQ(ProbeLvmLabel(*device, record, std::numeric_limits<std::uint64_t>::max()), kLvmNoLabel);
}

// Damaged labels and headers: the probe still reports a label, parses what
// it can and never reads beyond the device.
TEST(LvmLabel, DamagedHeaders) {
  const auto head = FixtureHead("lvm-single.img", 1 << 20);
  const std::uint64_t area = ByteReader(head.data() + 512, 512).Le64(104);
  // groupParsed says whether the group metadata is still expected after the change; the label
  // itself is expected in every row.
  struct Row {
    const char* what;
    std::size_t offset;
    std::uint64_t value;
    int width;
    bool groupParsed;
  };
  // Offsets from 512 are in the label sector: 616 is the area's offset, 624 its size. An area
  // offset of 2^64 - 101 still fits, but adding the 512 bytes of its header wraps to 411. An area
  // of 512 bytes is filled by its header and has no room for text, whereas a size of 0 sets no
  // limit and the text is read.
  const Row rows[] = {
      {"text size of 4 GiB", area + 48, 0xFFFFFFFFu, 4, true},
      {"text size 0 reads nothing", area + 48, 0, 4, false},
      {"text offset beyond the area", area + 40, 1ull << 40, 8, false},
      {"text offset that wraps 64 bits", area + 40, ~0ull, 8, false},
      {"area offset beyond the device", 512 + 104, 1ull << 50, 8, false},
      {"area offset that wraps 64 bits", 512 + 104, ~0ull - 100, 8, false},
      {"area size of 0 (unknown)", 512 + 112, 0, 8, true},
      {"area that ends where its text would start", 512 + 112, 512, 8, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto bytes = head;
    if (row.width == 4) PutLe32(bytes, row.offset, static_cast<std::uint32_t>(row.value));
    else PutLe64(bytes, row.offset, row.value);
    MemoryDevice device(bytes);
    LvmPhysicalVolume record;
    ASSERT_EQ(ProbeLvmLabel(device, record, 0), kLvmLabelFound);
    EXPECT_EQ(record.pvUuid, "SINGLE00000000000000000000000001");
    EXPECT_EQ(!record.vgId.empty(), row.groupParsed);
    if (row.groupParsed) {
      EXPECT_EQ(record.logicalVolumes.size(), 1u);
    }
  }
}

// An area offset that wraps 64 bits from a partition's start names no
// place, even when the byte just before the partition holds what looks like
// a metadata-area header leading to the real text.
TEST(LvmLabel, AreaOffsetThatWrapsFromAPartition) {
  auto bytes = FixtureHead("lvm-mbr.img", 2 << 20);
  const std::uint64_t base = kMbrPartitionStart * 512;
  const std::uint64_t area = base + ByteReader(bytes.data() + base + 512, 512).Le64(104);
  const std::uint64_t text = area + ByteReader(bytes.data() + area, 512).Le64(40);
  {
    // Probes the unchanged bytes first. This proves that 2 MiB hold the label and the whole path
    // to the text, so the empty group further down can only come from the changed offset.
    LvmPhysicalVolume record;
    MemoryDevice intact(bytes);
    ASSERT_EQ(ProbeLvmLabel(intact, record, kMbrPartitionStart), kLvmLabelFound);
    ASSERT_FALSE(record.vgId.empty());
  }
  // The copied header covers bytes base - 1 to base + 510 and so ends before the label sector at
  // base + 512, which stays intact.
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(area), bytes.begin() + static_cast<std::ptrdiff_t>(area + 512),
            bytes.begin() + static_cast<std::ptrdiff_t>(base - 1));
  // The text offset counts from the header's own place, so it is rewritten for the new one: base -
  // 1 plus this value is again the real text.
  PutLe64(bytes, base - 1 + 40, text - (base - 1));
  // Added to base without a check, this offset wraps to base - 1, 1,048,575, exactly where the
  // copied header lies. A probe that wraps would therefore find the group and fail the test.
  PutLe64(bytes, base + 512 + 104, ~0ull);
  MemoryDevice device(bytes);
  LvmPhysicalVolume record;
  ASSERT_EQ(ProbeLvmLabel(device, record, kMbrPartitionStart), kLvmLabelFound);
  EXPECT_EQ(record.pvUuid, "MBRPV000000000000000000000000002");
  EXPECT_EQ(record.vgId, "");
  EXPECT_TRUE(record.logicalVolumes.empty());
}

TEST(LvmLabel, TruncatedMetadata) {
  const auto head = FixtureHead("lvm-pair-a.img", 1 << 20);
  const std::uint64_t area = ByteReader(head.data() + 512, 512).Le64(104);
  const ByteReader header(head.data() + area, 512);
  const std::uint64_t text = area + header.Le64(40);
  const std::string full(reinterpret_cast<const char*>(head.data() + text), header.Le32(48));
  // The leading line end and the brace pick the line that opens the block, not another mention of
  // the name.
  const std::size_t lvmany = full.find("\nlvmany {");
  ASSERT_NE(lvmany, std::string::npos);
  // The source ends inside lvmany's block: the volumes before it survive.
  std::vector<std::uint8_t> cut(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(text + lvmany + 200));
  MemoryDevice device(cut);
  LvmPhysicalVolume record;
  ASSERT_EQ(ProbeLvmLabel(device, record, 0), kLvmLabelFound);
  // The group's id and the extent count stand before the cut, so they must be read even though the
  // text stops in the middle.
  EXPECT_EQ(record.vgId, "\"VGPAIR-0000-0000-0000-0000-0000-000013\"");
  EXPECT_EQ(record.physicalExtentCount, 31u);
  // The logical_volumes block never closes, so none is listed.
  EXPECT_TRUE(record.logicalVolumes.empty());
  // A source that ends inside the label's id has no label.
  std::vector<std::uint8_t> tiny(head.begin(), head.begin() + 515);
  // 515 bytes leave three of the label sector, less than the eight-byte id. The record still holds
  // values from the probe before, so only the result is checked.
  MemoryDevice tinyDevice(tiny);
  EXPECT_EQ(ProbeLvmLabel(tinyDevice, record, 0), kLvmNoLabel);
}

}  // namespace
}  // namespace ferrox
