/*
 * Checks how the bytes of a logical volume are located on its physical volumes, when a read must
 * fail, and how a volume is found by id or by the names shown for it. The earlier tests load
 * fixture images into a SourceLists and compare ReadLogicalVolume's output with expected images or
 * raw device bytes. Later ones build the metadata by hand and mostly swap the device opener for
 * in-memory devices whose bytes encode their own sector number, so a returned byte tells where it
 * came from. That opener is shared state, so the swap lasts only as long as the object that made
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "storage/memory_device.h"
#include "storage/source_lists.h"
#include "tests/support/lvm_builders.h"
#include "tests/volumes/lvm_test_support.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::LoadPhysicalVolume;

// One extent of the fixture volumes in bytes: 2048 sectors of 512 bytes, which is 1 MiB.
constexpr std::uint64_t kExtentBytes = 2048 * 512;

// Loads every fixture physical volume, the MBR one from its partition.
void LoadAllFixtureVolumes(SourceLists& lists) {
  ASSERT_TRUE(LoadPhysicalVolume(lists, "lvm-single.img"));
  ASSERT_TRUE(LoadPhysicalVolume(lists, "lvm-mbr.img", 2048, "Partition1"));
  ASSERT_TRUE(LoadPhysicalVolume(lists, "lvm-pair-a.img"));
  ASSERT_TRUE(LoadPhysicalVolume(lists, "lvm-pair-b.img"));
}

// Reads length bytes at offset and returns the buffer whether or not the read worked; the result
// goes to ok when one is given. The buffer starts as 0x5A so that a test can tell bytes the read
// never wrote from bytes it set to zero.
std::vector<std::uint8_t> ReadVolume(const SourceLists& lists, const LvmLogicalVolume& volume, std::uint64_t offset,
                                     std::size_t length, bool* ok = nullptr) {
  std::vector<std::uint8_t> bytes(length, 0x5A);
  const bool read = ReadLogicalVolume(lists, volume, offset, bytes.data(), bytes.size());
  if (ok) *ok = read;
  return bytes;
}

TEST(LvmMapping, EveryVolumeHoldsItsFileSystem) {
  SourceLists lists;
  LoadAllFixtureVolumes(lists);
  const auto layout = testing::ReadLvmLayout();
  ASSERT_TRUE(layout.present);
  // Guards the loop below: with an empty or shortened layout it would pass without having checked
  // every volume.
  ASSERT_EQ(layout.fsImage.size(), 5u);
  for (const auto& [name, image] : layout.fsImage) {
    SCOPED_TRACE(name);
    const LvmLogicalVolume* volume = testing::FindLoadedLogicalVolume(lists, name);
    ASSERT_TRUE(volume);
    const auto expected = testing::ReadWholeFile(FixturePath(image));
    ASSERT_EQ(volume->sizeSectors * 512, expected.size());
    bool ok = false;
    // One request covers the whole volume, so any joins between its pieces are crossed inside a
    // single read.
    const auto bytes = ReadVolume(lists, *volume, 0, expected.size(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(bytes == expected);
    // The start shown in the tree is the first piece of the layout.
    const auto start = LogicalVolumeStart(lists, *volume);
    ASSERT_TRUE(start);
    const auto& first = layout.pieces.at(name).front();
    EXPECT_EQ(start->startSector, first.startSector);
    EXPECT_EQ(start->physicalVolume->devicePath, FixturePath(first.image));
  }
}

// lvstripe's one segment spreads over two stripes in chunks of 128
// sectors: chunk 0 at the first stripe's area, chunk 1 at the second's,
// chunk 2 one chunk into the first.
TEST(LvmMapping, StripedSegmentAlternatesBetweenItsStripes) {
  SourceLists lists;
  LoadAllFixtureVolumes(lists);
  const auto layout = testing::ReadLvmLayout();
  const LvmLogicalVolume* volume = testing::FindLoadedLogicalVolume(lists, "lvstripe");
  ASSERT_TRUE(volume);
  const auto& areas = layout.pieces.at("lvstripe");
  // Both areas are indexed below, so their number has to be settled first.
  ASSERT_EQ(areas.size(), 2u);
  const auto first = testing::ReadWholeFile(FixturePath(areas[0].image));
  const auto second = testing::ReadWholeFile(FixturePath(areas[1].image));
  constexpr std::uint64_t kChunk = 128 * 512;
  struct Row {
    std::uint64_t logical;
    const std::vector<std::uint8_t>* image;
    std::uint64_t device;
  };
  // Even chunks lie on the first stripe and odd ones on the second, each at chunk number / 2
  // within its area. Chunk 63 is therefore on the second stripe, 31 whole chunks past that area's
  // start.
  const Row rows[] = {{0, &first, areas[0].startSector * 512},
                      {kChunk, &second, areas[1].startSector * 512},
                      {2 * kChunk, &first, areas[0].startSector * 512 + kChunk},
                      {63 * kChunk, &second, areas[1].startSector * 512 + 31 * kChunk}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.logical);
    bool ok = false;
    const auto bytes = ReadVolume(lists, *volume, row.logical, kChunk, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), row.image->begin() + static_cast<std::ptrdiff_t>(row.device)));
  }
  // A read across a chunk boundary takes the tail of one stripe's chunk and
  // the head of the other's.
  bool ok = false;
  // Logical bytes 65436 to 65635: the first 100 end chunk 0 on the first stripe, the other 100
  // begin chunk 1 on the second.
  const auto across = ReadVolume(lists, *volume, kChunk - 100, 200, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(std::equal(across.begin(), across.begin() + 100,
                         first.begin() + static_cast<std::ptrdiff_t>(areas[0].startSector * 512 + kChunk - 100)));
  EXPECT_TRUE(std::equal(across.begin() + 100, across.end(),
                         second.begin() + static_cast<std::ptrdiff_t>(areas[1].startSector * 512)));
}

TEST(LvmMapping, ReadsAcrossSegmentsAndVolumeEnd) {
  SourceLists lists;
  LoadAllFixtureVolumes(lists);
  const auto span = testing::ReadWholeFile(FixturePath("lvm-fs-lvspan.img"));
  const auto many = testing::ReadWholeFile(FixturePath("lvm-fs-lvmany.img"));
  const LvmLogicalVolume* lvspan = testing::FindLoadedLogicalVolume(lists, "lvspan");
  const LvmLogicalVolume* lvmany = testing::FindLoadedLogicalVolume(lists, "lvmany");
  ASSERT_TRUE(lvspan && lvmany);
  struct Row {
    const char* what;
    const LvmLogicalVolume* volume;
    const std::vector<std::uint8_t>* image;
    std::uint64_t offset;
    std::size_t length;
    bool ok;
  };
  const std::uint64_t spanEnd = span.size();
  // Segment 1 of lvspan is 4 extents long, so the first row takes 1000 bytes from it and 3096 from
  // segment 2. The end of the volume is exclusive: 1024 bytes from spanEnd - 1024 succeed and 1025
  // fail. In the wrapping row, offset 2^64 - 11 plus 100 comes out as 89 in 64 bits, so a plain
  // check of offset + length against the size would let it through. A zero-length request
  // succeeds.
  const Row rows[] = {
      {"tail of segment 1 and head of segment 2", lvspan, &span, 4 * kExtentBytes - 1000, 4096, true},
      {"exactly segment 2", lvspan, &span, 4 * kExtentBytes, 4 * kExtentBytes, true},
      {"through eleven segment boundaries", lvmany, &many, kExtentBytes / 2, 11 * kExtentBytes, true},
      {"ending exactly at the volume's end", lvspan, &span, spanEnd - 1024, 1024, true},
      {"one byte beyond the end", lvspan, &span, spanEnd - 1024, 1025, false},
      {"starting at the end", lvspan, &span, spanEnd, 1, false},
      {"an offset that wraps 64 bits", lvspan, &span, ~0ull - 10, 100, false},
      {"nothing asked", lvspan, &span, 0, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    bool ok = false;
    const auto bytes = ReadVolume(lists, *row.volume, row.offset, row.length, &ok);
    EXPECT_EQ(ok, row.ok);
    if (row.ok) {
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), row.image->begin() + static_cast<std::ptrdiff_t>(row.offset)));
    } else {
      // A request beyond the end touches nothing.
      EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0x5A; }));
    }
  }
}

TEST(LvmMapping, SecondVolumeNotLoaded) {
  SourceLists lists;
  // Only image a of the pair: lvspan's segment 2 lies on b.
  ASSERT_TRUE(LoadPhysicalVolume(lists, "lvm-pair-a.img"));
  const auto span = testing::ReadWholeFile(FixturePath("lvm-fs-lvspan.img"));
  // The metadata on image a describes the whole of lvspan, so the volume is found, and has a
  // start, even though half of its data is out of reach.
  const LvmLogicalVolume* volume = testing::FindLoadedLogicalVolume(lists, "lvspan");
  ASSERT_TRUE(volume);
  ASSERT_TRUE(LogicalVolumeStart(lists, *volume));
  bool ok = false;
  auto bytes = ReadVolume(lists, *volume, 0, 4 * kExtentBytes, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), span.begin()));
  // The first sector is on the loaded volume and the second is not; one unreachable part is enough
  // to fail the whole request.
  ReadVolume(lists, *volume, 4 * kExtentBytes - 512, 1024, &ok);
  EXPECT_FALSE(ok);
  // This range lies wholly inside segment 2, so no part of it can be served.
  ReadVolume(lists, *volume, 5 * kExtentBytes, 512, &ok);
  EXPECT_FALSE(ok);

  // Only image b: segment 1 is missing, segment 2 still reads, and the
  // volume has no start to show.
  SourceLists other;
  ASSERT_TRUE(LoadPhysicalVolume(other, "lvm-pair-b.img"));
  const LvmLogicalVolume* onB = testing::FindLoadedLogicalVolume(other, "lvspan");
  ASSERT_TRUE(onB);
  EXPECT_FALSE(LogicalVolumeStart(other, *onB));
  // Segment 2 does not depend on segment 1: the same volume that has no start here still yields
  // correct data from its fifth extent on.
  bytes = ReadVolume(other, *onB, 4 * kExtentBytes, 4 * kExtentBytes, &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), span.begin() + 4 * kExtentBytes));
  ReadVolume(other, *onB, 0, 512, &ok);
  EXPECT_FALSE(ok);
}

TEST(LvmMapping, FirstLoadedVolumeWins) {
  SourceLists lists;
  ASSERT_TRUE(LoadPhysicalVolume(lists, "lvm-single.img"));
  ASSERT_TRUE(LoadPhysicalVolume(lists, "lvm-single.img"));
  // Both entries now share one uuid but only the first has a path that opens, so a successful read
  // below proves which entry was chosen.
  lists.physicalVolumes[1].devicePath = "/nonexistent/copy.img";
  EXPECT_EQ(FindPhysicalVolume(lists, "SINGLE00000000000000000000000001"), &lists.physicalVolumes[0]);
  // Ids are compared with regard to case, and an empty id matches nothing.
  EXPECT_EQ(FindPhysicalVolume(lists, "single00000000000000000000000001"), nullptr);
  EXPECT_EQ(FindPhysicalVolume(lists, ""), nullptr);
  // The second copy's logical volume reads through the first copy's device.
  bool ok = false;
  ReadVolume(lists, lists.physicalVolumes[1].logicalVolumes.at(0), 0, 4096, &ok);
  EXPECT_TRUE(ok);
}

// Devices served from memory under made-up paths, with their reads logged.
class ScopedMemoryDevices {
 public:
  struct Logged final : Device {
    Logged(std::shared_ptr<std::vector<std::uint8_t>> bytes, std::uint64_t size, std::vector<std::uint64_t>* log)
        : bytes_(std::move(bytes)), size_(size), log_(log) {}
    // Logs the offset before anything else, so reads past the end are recorded too. The whole
    // buffer is zeroed first, which means that after a short read the part beyond the device end
    // holds zeros rather than the caller's fill.
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
      log_->push_back(offset);
      std::memset(buffer, 0, length);
      // Byte i of the device holds (i / 512) & 0xFF; short at the device end.
      if (offset >= size_) return 0;
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
      auto* out = static_cast<std::uint8_t*>(buffer);
      // The cast keeps the low 8 bits, so sector numbers repeat every 256 sectors; on a 64-sector
      // device each sector has its own value.
      for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((offset + i) / 512);
      return n;
    }
    std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
    std::uint64_t Size() const override { return size_; }
    std::shared_ptr<std::vector<std::uint8_t>> bytes_;
    std::uint64_t size_;
    std::vector<std::uint64_t>* log_;
  };

  // Takes device sizes in bytes by path and installs an opener that serves only those paths;
  // others give nullptr, as for a device that cannot be opened. The opener captures this object,
  // so it must stay in place and outlive the opened devices, which write to its log. Pointers to
  // the log entries stay valid as paths are added because std::map does not move its nodes.
  explicit ScopedMemoryDevices(std::map<std::string, std::uint64_t> sizes) : sizes_(std::move(sizes)) {
    previous_ = SetDeviceOpener([this](const std::string& path, DeviceAccess) -> std::unique_ptr<Device> {
      const auto found = sizes_.find(path);
      if (found == sizes_.end()) return nullptr;
      return std::make_unique<Logged>(nullptr, found->second, &reads[path]);
    });
  }
  // Puts the earlier opener back, so later tests do not call into a destroyed object.
  ~ScopedMemoryDevices() { SetDeviceOpener(previous_); }

  // Byte offsets of the reads, in order, for each path. Reopening a path appends to the same list.
  std::map<std::string, std::vector<std::uint64_t>> reads;

 private:
  std::map<std::string, std::uint64_t> sizes_;
  DeviceOpener previous_;
};

// Builds a physical volume without logical volumes. extentSize and dataStart are in sectors, and
// path serves as both the device path and the shown name, so a test needing them to differ sets
// deviceName afterwards.
LvmPhysicalVolume MadeUpVolume(const std::string& path, const std::string& uuid, std::uint32_t extentSize,
                               std::uint64_t dataStart) {
  LvmPhysicalVolume pv;
  pv.devicePath = path;
  pv.deviceName = path;
  pv.pvUuid = uuid;
  pv.extentSize = extentSize;
  pv.dataStartSector = dataStart;
  return pv;
}

TEST(LvmMapping, SixtyFourBitPlacement) {
  SourceLists lists;
  ScopedMemoryDevices devices({{"huge", 1ull << 50}});
  // One segment of 1 000 000 extents of 8192 sectors, far beyond 2^32 sectors.
  lists.physicalVolumes.push_back(MadeUpVolume("huge", "H", 8192, 2048));
  LvmLogicalVolume lv;
  lv.segments.push_back(testing::MakeSegment(0, 1000000, "H", 600000));
  lv.sizeSectors = 1000000ull * 8192;
  const std::uint64_t offset = 3'000'000'000'000ull;  // beyond 2^32 sectors into the volume
  std::vector<std::uint8_t> bytes(1024);
  ASSERT_TRUE(ReadLogicalVolume(lists, lv, offset, bytes.data(), bytes.size()));
  // Data start, then the segment's first physical extent, then the offset: (2048 + 4915200000) *
  // 512 + 3000000000000 = 5516583448576. Any step done in 32 bits would give another number.
  const std::uint64_t expected = (2048ull + 600000ull * 8192) * 512 + offset;
  // The range is contiguous on the device, so a single read is expected.
  ASSERT_EQ(devices.reads["huge"].size(), 1u);
  EXPECT_EQ(devices.reads["huge"][0], expected);
  // The sector is 10774577048, whose low byte is 152.
  EXPECT_EQ(bytes[0], static_cast<std::uint8_t>(expected / 512));
  EXPECT_EQ(LogicalVolumeStart(lists, lv)->startSector, 2048ull + 600000ull * 8192);
}

TEST(LvmMapping, DamagedSegmentLists) {
  SourceLists lists;
  ScopedMemoryDevices devices({{"small", 64 * 512}});
  lists.physicalVolumes.push_back(MadeUpVolume("small", "S", 8, 0));  // extents of 8 sectors
  struct Row {
    const char* what;
    std::vector<LvmSegment> segments;
    std::uint64_t sizeSectors;
    std::uint64_t offset;
    std::size_t length;
    bool ok;
    std::vector<int> sectors;  // the device sector each 512 bytes came from; -1 zeros
  };
  // Volume sector 6 in the first row is in extent 0, which maps to device extent 4: 4 * 8 + 6 =
  // 38. Sector 8 starts extent 1, mapped to device extent 0, hence 38, 39, 0, 1. The short read
  // starts at device sector 56 and runs out at 64; it fails but keeps the eight sectors it got. In
  // the row beyond every device, extent number times 8 no longer fits 64 bits. A segment at extent
  // -1 does not cover extent 0, so that reads as a gap: zeros and success.
  const Row rows[] = {
      {"segments listed out of order", {testing::MakeSegment(1, 1, "S", 0), testing::MakeSegment(0, 1, "S", 4)}, 16, 6 * 512, 4 * 512,
       true, {38, 39, 0, 1}},
      {"extents no segment covers read as zeros", {testing::MakeSegment(0, 1, "S", 0), testing::MakeSegment(2, 1, "S", 1)}, 24,
       7 * 512, 3 * 512, true, {7, -1, -1}},
      {"uncovered tail inside the size", {testing::MakeSegment(0, 1, "S", 0)}, 16, 7 * 512, 2 * 512, true, {7, -1}},
      {"a short device read fails", {testing::MakeSegment(0, 2, "S", 7)}, 16, 0, 16 * 512, false,
       {56, 57, 58, 59, 60, 61, 62, 63, -1, -1, -1, -1, -1, -1, -1, -1}},
      {"a segment on a volume not loaded", {testing::MakeSegment(0, 1, "S", 0), testing::MakeSegment(1, 1, "X", 0)}, 16, 7 * 512,
       2 * 512, false, {}},
      {"a segment beyond every device", {testing::MakeSegment(0, 1, "S", ~0ull / 4)}, 8, 0, 512, false, {-1}},
      {"a negative start extent", {testing::MakeSegment(-1, 1, "S", 0)}, 8, 0, 512, true, {-1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    LvmLogicalVolume lv;
    lv.segments = row.segments;
    lv.sizeSectors = row.sizeSectors;
    bool ok = false;
    const auto bytes = ReadVolume(lists, lv, row.offset, row.length, &ok);
    EXPECT_EQ(ok, row.ok);
    // A row with an empty sectors list checks only the result, not the buffer.
    for (std::size_t i = 0; i < row.sectors.size(); ++i) {
      const int expected = row.sectors[i];
      // The first and last byte of each sector are compared, so data shifted by less than a sector
      // is noticed as well.
      EXPECT_EQ(bytes[i * 512], expected < 0 ? 0 : expected) << "sector " << i;
      EXPECT_EQ(bytes[i * 512 + 511], expected < 0 ? 0 : expected) << "sector " << i;
    }
  }
}

// A segment whose stripe names no volume of the metadata has an empty id;
// a physical volume whose damaged label gave no uuid must not be taken for
// its holder.
TEST(LvmMapping, EmptyIdNamesNoVolume) {
  SourceLists lists;
  ScopedMemoryDevices devices({{"blank", 64 * 512}});
  lists.physicalVolumes.push_back(MadeUpVolume("blank", "", 8, 0));
  EXPECT_EQ(FindPhysicalVolume(lists, ""), nullptr);
  LvmLogicalVolume made;
  // The segment's id and the volume's uuid are both empty, so a plain comparison would match them.
  made.segments.push_back(testing::MakeSegment(0, 1, "", 0));
  made.sizeSectors = 8;
  lists.physicalVolumes[0].logicalVolumes.push_back(made);
  const LvmLogicalVolume& lv = lists.physicalVolumes[0].logicalVolumes[0];
  EXPECT_FALSE(LogicalVolumeStart(lists, lv));
  // Starts as true so that the check below needs the read to report failure itself.
  bool ok = true;
  ReadVolume(lists, lv, 0, 512, &ok);
  EXPECT_FALSE(ok);
  // The failure has to come from the lookup, before any byte of the device is read.
  EXPECT_TRUE(devices.reads["blank"].empty());
}

// A volume view reads through its own copy of the logical volume. Once the
// group's physical volumes are discarded (the LVM node was closed), no
// segment can be placed any more, and reads fail instead of returning zeros.
TEST(LvmMapping, CopyWhoseVolumesAreGoneFails) {
  SourceLists lists;
  ScopedMemoryDevices devices({{"small", 64 * 512}, {"other", 64 * 512}});
  LvmLogicalVolume copy;
  // Extent 0 is on X, which is never loaded in this test; extent 1 is on S, at its extent 2.
  copy.segments = {testing::MakeSegment(0, 1, "X", 0), testing::MakeSegment(1, 1, "S", 2)};
  copy.sizeSectors = 16;
  bool ok = true;
  // No physical volume is loaded, so there is no extent size to turn extents into sectors. The gap
  // rule that returns zeros must not apply here.
  ReadVolume(lists, copy, 0, 512, &ok);
  EXPECT_FALSE(ok);
  ReadVolume(lists, copy, 8 * 512, 512, &ok);
  EXPECT_FALSE(ok);
  // With the second segment's volume loaded, its extent size places the
  // first segment, which alone still fails.
  lists.physicalVolumes.push_back(MadeUpVolume("small", "S", 8, 0));
  ReadVolume(lists, copy, 0, 512, &ok);
  EXPECT_FALSE(ok);
  const auto bytes = ReadVolume(lists, copy, 8 * 512, 512, &ok);
  EXPECT_TRUE(ok);
  // Volume sector 8 is the start of extent 1, which maps to extent 2 of S: 2 * 8 = sector 16.
  EXPECT_EQ(bytes[0], 16);
}

TEST(LvmMapping, DeviceThatCannotBeOpenedFails) {
  SourceLists lists;
  // No opener is installed here, so the path goes to the one already in place and has to fail
  // there.
  lists.physicalVolumes.push_back(MadeUpVolume("/nonexistent/pv.img", "N", 8, 0));
  LvmLogicalVolume lv;
  lv.segments.push_back(testing::MakeSegment(0, 1, "N", 0));
  lv.sizeSectors = 8;
  std::vector<std::uint8_t> bytes(512);
  EXPECT_FALSE(ReadLogicalVolume(lists, lv, 0, bytes.data(), bytes.size()));
  EXPECT_FALSE(ReadLogicalVolume(lists, lv, 0, nullptr, 512));
  // Without segments there is no first piece, hence no start.
  EXPECT_FALSE(LogicalVolumeStart(lists, LvmLogicalVolume{}));
}

TEST(LvmMapping, FindVolumeByNames) {
  SourceLists lists;
  DiskSource disk;
  disk.vendorId = "ACME ";
  disk.productId = "Disk";
  disk.driveNumber = "0";
  disk.productRevision = "1.0";
  // As the walk records them: EXT partitions carry their variant name, a
  // physical volume the "EXT" mark.
  auto partition = [](const std::string& name, std::uint8_t type, const std::string& mount = "") {
    PartitionRecord p;
    p.name = name;
    p.typeByte = type;
    p.driveLetter = mount;
    p.fsName = type == 0x83 ? "EXT4" : "";
    return p;
  };
  disk.partitions = {partition("Partition1", 0x83), partition("Partition2", 0x8E), partition("Partition3", 0x83, "/mnt/data"),
                     partition("Partition4", 0x07)};
  // This record has a file system name like the EXT partitions around it; what sets it apart is
  // the physical volume mark on the next line.
  disk.partitions[1].fsName = "EXT";
  disk.partitions[1].isLvmPv = 1;
  lists.diskSources.push_back(disk);
  LvmPhysicalVolume pv = MadeUpVolume("/dev/sdb", "P", 8, 0);
  pv.deviceName = "/dev/sdb:Partition2";
  pv.logicalVolumes.resize(2);
  pv.logicalVolumes[0].name = "lvdata";
  pv.logicalVolumes[1].name = "Partition1";
  pv.scannedPartitions = {partition("Partition1scan", 0x83), partition("lost2scan", 0x83, "/mnt/lost")};
  lists.physicalVolumes.push_back(pv);
  // Vendor, product, drive number and revision joined without separators: "ACME " + "Disk" + "0" +
  // "1.0".
  const std::string diskName = "ACME Disk01.0";
  // Taken from lists after the push_back calls, since those store copies. The expected pointers
  // must refer to the stored records.
  auto& parts = lists.diskSources[0].partitions;
  auto& lvs = lists.physicalVolumes[0].logicalVolumes;
  auto& scanned = lists.physicalVolumes[0].scannedPartitions;

  struct Row {
    std::string parent;
    std::string item;
    bool mode;
    NamedVolume expected;
  };
  // With mode true the parent is a physical volume's shown name and its logical volumes are
  // searched; with false they are not. Scanned partitions are found in both modes. "Partition1"
  // exists on the disk and as a logical volume, so parent and mode decide which one is returned.
  // The empty item must find nothing, although scanned[0] has an empty mount point that would
  // equal it.
  const Row rows[] = {
      {diskName, "Partition1", false, &parts[0]},
      {diskName, "Partition2", false, std::monostate{}},  // a physical volume is not opened as a partition
      {diskName, "Partition4", false, std::monostate{}},
      {diskName, "/mnt/data", false, &parts[2]},          // shown by its mount point
      {diskName, "Partition3", false, &parts[2]},
      {diskName, "Partition9", false, std::monostate{}},
      {"ACME Disk", "Partition1", false, std::monostate{}},
      {diskName, "Partition1", true, std::monostate{}},   // not a physical volume's name
      {"/dev/sdb:Partition2", "lvdata", true, &lvs[0]},
      {"/dev/sdb:Partition2", "Partition1", true, &lvs[1]},
      {"/dev/sdb:Partition2", "lvdata", false, std::monostate{}},
      {"/dev/sdb:Partition2", "Partition1scan", false, &scanned[0]},
      {"/dev/sdb:Partition2", "Partition1scan", true, &scanned[0]},
      {"/dev/sdb:Partition2", "/mnt/lost", true, &scanned[1]},
      {"/dev/sdb:Partition2", "", true, std::monostate{}},
      {"/dev/sdb", "lvdata", true, std::monostate{}},
  };
  for (const auto& row : rows) {
    // Compares the kind of volume as well as the pointer, so an equal-looking copy or a record
    // from another list does not pass.
    EXPECT_TRUE(FindVolumeByNames(lists, row.parent, row.item, row.mode) == row.expected)
        << row.parent << " / " << row.item << " / " << row.mode;
  }
}

}  // namespace
}  // namespace ferrox
