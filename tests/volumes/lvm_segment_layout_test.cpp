/*
 * Checks which segment layouts are accepted for reading and how a refusal is worded. The first
 * test is driven by a table: Striped and Typed write segment blocks, GroupText wraps them in a
 * complete volume group, and ParseVgMetadata turns that text into a record.
 * CheckLogicalVolumeLayout then has to name the expected layout and segment, and a read of a
 * refused volume has to fail. The second test calls LayoutRefusalText directly, without any
 * metadata.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "volumes/lvm/lvm_mapping.h"
#include "volumes/lvm/metadata_parser.h"

namespace ferrox {
namespace {

// The id of pv0 in GroupText without its dashes, the form in which the parsed ids are compared.
constexpr const char* kUuid = "LAYOUT00000000000000000000000001";

// A group of two physical volumes (extents of 2048 sectors) with one
// logical volume of the given segment blocks, as LVM2 writes it into a
// metadata area.
std::string GroupText(const std::string& segments, int segmentCount = 1) {
  // The three braces at the end close lvtest, logical_volumes and the group, so the given segments
  // must close their own. The sizes of each physical volume agree: 2048 sectors before the data
  // plus 31 extents of 2048 make 65536. The segment count is written as passed and is not derived
  // from the blocks.
  return "vglayout {\nid = \"VGLAYO-0000-0000-0000-0000-0000-000001\"\nseqno = 3\nformat = \"lvm2\"\n"
         "extent_size = 2048\n\nphysical_volumes {\n\npv0 {\nid = \"LAYOUT-0000-0000-0000-0000-0000-000001\"\n"
         "dev_size = 65536\npe_start = 2048\npe_count = 31\n}\n\npv1 {\nid = \"LAYOUT-0000-0000-0000-0000-0000-000002\"\n"
         "dev_size = 65536\npe_start = 2048\npe_count = 31\n}\n}\n\nlogical_volumes {\n\nlvtest {\n"
         "id = \"LVTEST-0000-0000-0000-0000-0000-000001\"\nstatus = [\"READ\", \"WRITE\", \"VISIBLE\"]\n"
         "segment_count = " + std::to_string(segmentCount) + "\n\n" + segments + "}\n}\n}\n";
}

// The stripe count and the stripe list are independent arguments, so that rows can make them
// disagree. The extra text gets a line of its own and usually carries the stripe size; left empty,
// it leaves a blank line.
std::string Striped(int number, int start, int count, int stripeCount, const std::string& extra,
                    const std::string& stripes) {
  return "segment" + std::to_string(number) + " {\nstart_extent = " + std::to_string(start) +
         "\nextent_count = " + std::to_string(count) + "\n\ntype = \"striped\"\nstripe_count = " +
         std::to_string(stripeCount) + "\n" + extra + "\nstripes = [\n" + stripes + "\n]\n}\n";
}

// Covers extents 0 to 3 as the volume's only segment. A body that is not empty must end in a line
// break, because the closing brace follows it directly.
std::string Typed(const std::string& type, const std::string& body) {
  return "segment1 {\nstart_extent = 0\nextent_count = 4\n\ntype = \"" + type + "\"\n" + body + "}\n";
}

// Every segment kind LVM2 writes: only striped ones (linear being striped
// with one stripe) whose stripes map onto whole chunks of their areas are
// read; everything else is refused, naming the segment.
TEST(LvmSegmentLayout, OnlyWellFormedStripedSegmentsAreRead) {
  struct Row {
    const char* what;
    std::string segments;
    int segmentCount;
    SegmentLayout layout;
    // Index of the refused segment, counted from 0 although the metadata numbers from 1; readable
    // rows expect 0 as well.
    std::size_t segment;
  };
  const std::string two = "\"pv0\", 0,\n\"pv1\", 0";
  // Sizes are in sectors, so 128 is 64 KiB. Four extents over two stripes give each area 2 * 2048
  // = 4096 sectors: 128 fits 32 times, 1536 leaves a remainder and 8192 is larger than the area.
  // Five extents cannot be halved. A segment without a type key counts as readable, and in "linear
  // then thin" the good first segment does not save the volume, so the fault is at index 1.
  const Row rows[] = {
      {"linear", Striped(1, 0, 4, 1, "", "\"pv0\", 0"), 1, SegmentLayout::kReadable, 0},
      {"two stripes of 64 KiB", Striped(1, 0, 4, 2, "stripe_size = 128", two), 1, SegmentLayout::kReadable, 0},
      {"linear then striped", Striped(1, 0, 2, 1, "", "\"pv0\", 0") + Striped(2, 2, 4, 2, "stripe_size = 16", two), 2,
       SegmentLayout::kReadable, 0},
      {"no type key", "segment1 {\nstart_extent = 0\nextent_count = 4\nstripes = [\"pv0\", 0]\n}\n", 1,
       SegmentLayout::kReadable, 0},
      {"raid1", Typed("raid1", "device_count = 2\nregion_size = 4096\n\nraids = [\n\"lvtest_rmeta_0\", "
                               "\"lvtest_rimage_0\",\n\"lvtest_rmeta_1\", \"lvtest_rimage_1\"\n]\n"),
       1, SegmentLayout::kUnsupportedType, 0},
      {"raid5", Typed("raid5_ls", "device_count = 3\nstripe_size = 128\nraids = [\n\"a\", \"b\"\n]\n"), 1,
       SegmentLayout::kUnsupportedType, 0},
      {"thin", Typed("thin", "thin_pool = \"pool\"\ntransaction_id = 1\ndevice_id = 1\n"), 1,
       SegmentLayout::kUnsupportedType, 0},
      {"thin pool", Typed("thin-pool", "metadata = \"pool_tmeta\"\npool = \"pool_tdata\"\ntransaction_id = 1\n"), 1,
       SegmentLayout::kUnsupportedType, 0},
      {"snapshot", Typed("snapshot", "chunk_size = 8\norigin = \"lvorigin\"\ncow_store = \"lvtest\"\n"), 1,
       SegmentLayout::kUnsupportedType, 0},
      {"mirror", Typed("mirror", "mirror_count = 2\nmirror_log = \"lvtest_mlog\"\nregion_size = 1024\n\n"
                                 "mirrors = [\n\"lvtest_mimage_0\", 0,\n\"lvtest_mimage_1\", 0\n]\n"),
       1, SegmentLayout::kUnsupportedType, 0},
      {"cache", Typed("cache", "cache_pool = \"cpool\"\norigin = \"lvtest_corig\"\n"), 1,
       SegmentLayout::kUnsupportedType, 0},
      {"error", Typed("error", ""), 1, SegmentLayout::kUnsupportedType, 0},
      {"zero", Typed("zero", ""), 1, SegmentLayout::kUnsupportedType, 0},
      {"linear then thin", Striped(1, 0, 2, 1, "", "\"pv0\", 0") + "segment2 {\nstart_extent = 2\nextent_count = 2\n"
                                                                    "type = \"thin\"\nthin_pool = \"p\"\n}\n",
       2, SegmentLayout::kUnsupportedType, 1},
      {"list shorter than the count", Striped(1, 0, 4, 2, "stripe_size = 128", "\"pv0\", 0"), 1,
       SegmentLayout::kInvalidStripes, 0},
      {"list longer than the count", Striped(1, 0, 4, 1, "", two), 1, SegmentLayout::kInvalidStripes, 0},
      {"damaged second entry", Striped(1, 0, 4, 2, "stripe_size = 128", "\"pv0\", 0,\n\"pv1\""), 1,
       SegmentLayout::kInvalidStripes, 0},
      {"stripe size 0", Striped(1, 0, 4, 2, "stripe_size = 0", two), 1, SegmentLayout::kInvalidStripes, 0},
      {"no stripe size", Striped(1, 0, 4, 2, "", two), 1, SegmentLayout::kInvalidStripes, 0},
      {"negative stripe size", Striped(1, 0, 4, 2, "stripe_size = -128", two), 1, SegmentLayout::kInvalidStripes, 0},
      {"stripe size beyond the area", Striped(1, 0, 4, 2, "stripe_size = 8192", two), 1,
       SegmentLayout::kInvalidStripes, 0},
      {"areas not whole chunks", Striped(1, 0, 4, 2, "stripe_size = 1536", two), 1, SegmentLayout::kInvalidStripes, 0},
      {"extents not shared evenly", Striped(1, 0, 5, 2, "stripe_size = 128", two), 1, SegmentLayout::kInvalidStripes,
       0},
      {"negative stripe count", Striped(1, 0, 4, -2, "stripe_size = 128", two), 1, SegmentLayout::kInvalidStripes, 0},
      {"absurd stripe count", Striped(1, 0, 4, 2000000000, "stripe_size = 128", two), 1,
       SegmentLayout::kInvalidStripes, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SourceLists lists;
    LvmPhysicalVolume record;
    // Must be set before parsing, which looks for the physical volume with this id.
    record.pvUuid = kUuid;
    ParseVgMetadata(GroupText(row.segments, row.segmentCount), record, 0);
    // Only this one record is in the lists, although the two-stripe rows also name pv1: the layout
    // check is expected to accept them without that volume being loaded.
    lists.physicalVolumes.push_back(std::move(record));
    // Taken after the move into the list, since the reference has to point at the stored record.
    // at() throws if the parse gave no volume, which fails the test.
    const auto& volume = lists.physicalVolumes.back().logicalVolumes.at(0);
    // The expected segment index means something only if every block was parsed. A failed ASSERT
    // leaves the whole test, so the rows after it do not run.
    ASSERT_EQ(volume.segments.size(), static_cast<std::size_t>(row.segmentCount));
    const LayoutFault fault = CheckLogicalVolumeLayout(lists, volume);
    EXPECT_EQ(fault.layout, row.layout);
    EXPECT_EQ(fault.segment, row.segment);
    // A refused volume gives no bytes at all, not the first stripe's.
    std::vector<std::uint8_t> buffer(512);
    // Readable rows are not read, because the test gives the record no device path.
    if (row.layout != SegmentLayout::kReadable) {
      EXPECT_FALSE(ReadLogicalVolume(lists, volume, 0, buffer.data(), 512));
    }
  }
}

// The refusal for an unsupported type names both the volume and the type. The one for invalid
// stripes names the volume alone, even though the same segment with its type is passed.
TEST(LvmSegmentLayout, RefusalTexts) {
  LvmLogicalVolume volume;
  volume.name = "lvthin";
  LvmSegment segment;
  segment.type = "thin";
  EXPECT_EQ(LayoutRefusalText(volume, segment, SegmentLayout::kUnsupportedType), "逻辑卷lvthin的段类型thin不支持读取");
  EXPECT_EQ(LayoutRefusalText(volume, segment, SegmentLayout::kInvalidStripes), "逻辑卷lvthin的条带信息无效");
}

}  // namespace
}  // namespace ferrox
