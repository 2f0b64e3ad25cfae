// Real images with single fields damaged in place: the damaged structure
// is passed over and everything else still reads.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/extfs/ext_test_support.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

// Serves an image file with some byte ranges replaced.
class PatchedDevice final : public Device {
 public:
  explicit PatchedDevice(std::unique_ptr<Device> inner) : inner_(std::move(inner)) {}
  void Patch(std::uint64_t offset, std::vector<std::uint8_t> bytes) { patches_[offset] = std::move(bytes); }
  void PatchLe16(std::uint64_t offset, std::uint16_t value) { Patch(offset, {std::uint8_t(value), std::uint8_t(value >> 8)}); }
  void PatchLe32(std::uint64_t offset, std::uint32_t value) {
    Patch(offset, {std::uint8_t(value), std::uint8_t(value >> 8), std::uint8_t(value >> 16), std::uint8_t(value >> 24)});
  }

  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t length) override {
    const std::size_t got = inner_->ReadAt(offset, buffer, length);
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (const auto& [at, bytes] : patches_) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (at + i >= offset && at + i < offset + got) out[at + i - offset] = bytes[i];
      }
    }
    return got;
  }
  std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
  std::uint64_t Size() const override { return inner_->Size(); }

 private:
  std::unique_ptr<Device> inner_;
  std::map<std::uint64_t, std::vector<std::uint8_t>> patches_;
};

struct Damaged {
  std::unique_ptr<ExtVolume> good;
  testing::Listing goodTree;
  PatchedDevice* device = nullptr;
  std::unique_ptr<ExtVolume> volume;

  bool Open(const std::string& image, const std::string& fsName) {
    if (!testing::HaveFixture(image)) return false;
    good = testing::OpenFixtureVolume(image, 0, fsName);
    if (!good) return false;
    goodTree = testing::ListTree(*good);
    auto patched = std::make_unique<PatchedDevice>(OpenDevice(testing::FixturePath(image)));
    device = patched.get();
    volume = std::make_unique<ExtVolume>();
    volume->ConfigureForDevice(std::move(patched), 0);
    return true;
  }
  std::uint64_t InodeByte(std::uint32_t inode) const {
    const auto where = good->LocateInode(InodeNumber(inode));
    return where->tableBlock.value() * good->fileSystem().blockSize() + where->byteOffset;
  }
  // First data block of a block-mapped directory.
  std::uint64_t FirstBlockByte(std::uint32_t inode) const {
    return static_cast<std::uint64_t>(good->tree().inodes.BlockPointers(*good->tree().inodes.FindNode(inode))[0]) *
           good->fileSystem().blockSize();
  }
};

TEST(MalformedImage, ExtentRootOfFiveEntriesDropsOnlyThatFile) {
  Damaged d;
  ASSERT_TRUE(d.Open("ext4.img", "EXT4"));
  const std::uint32_t pieces = d.goodTree.at("big/pieces.bin").inode;
  d.device->PatchLe16(d.InodeByte(pieces) + 0x28 + 2, 5);
  ASSERT_TRUE(d.volume->BuildTree());
  const auto tree = testing::ListTree(*d.volume);
  EXPECT_EQ(tree.count("big/pieces.bin"), 0u);
  EXPECT_EQ(tree.size(), d.goodTree.size() - 1);
}

TEST(MalformedImage, ExtentIndexPointingToItsOwnBlock) {
  Damaged d;
  ASSERT_TRUE(d.Open("ext4.img", "EXT4"));
  const std::uint32_t pieces = d.goodTree.at("big/pieces.bin").inode;
  // The root's index entry names the leaf block; make that block an index
  // of depth 1 whose entry names the block itself.
  std::vector<std::uint8_t> raw(d.good->fileSystem().blockSize());
  d.good->fileSystem().source->ReadAt(d.InodeByte(pieces), raw.data(), 132);
  const ByteReader inode(raw);
  ASSERT_EQ(inode.Le16(0x28 + 6), 1u);
  const std::uint64_t leaf = inode.Le32(0x28 + 12 + 4);
  const std::uint64_t at = leaf * d.good->fileSystem().blockSize();
  d.device->PatchLe16(at + 6, 1);
  d.device->PatchLe16(at + 2, 1);
  d.device->PatchLe32(at + 12 + 4, static_cast<std::uint32_t>(leaf));
  d.device->PatchLe16(at + 12 + 8, 0);
  // Depth must fall by one: the root says 1, so the child must be 0.
  ASSERT_TRUE(d.volume->BuildTree());
  const FileNode* node = d.volume->tree().inodes.FindNode(pieces);
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(d.volume->tree().inodes.Extents(*node).empty());
  EXPECT_EQ(testing::ListTree(*d.volume).size(), d.goodTree.size());
}

std::size_t CountUnder(const testing::Listing& tree, const std::string& prefix) {
  std::size_t count = 0;
  for (const auto& [path, entry] : tree) count += path.rfind(prefix, 0) == 0;
  return count;
}

class DamagedRecLen : public ::testing::TestWithParam<std::uint16_t> {};

// The "." entry of /docs (one block) gets rec_len 0 or 8: the parse of that
// block ends there, /docs shows empty, the rest of the tree is whole.
TEST_P(DamagedRecLen, EndsTheBlock) {
  Damaged d;
  ASSERT_TRUE(d.Open("ext2-1k.img", "EXT2"));
  const std::uint32_t docs = d.goodTree.at("docs").inode;
  d.device->PatchLe16(d.FirstBlockByte(docs) + 4, GetParam());
  ASSERT_TRUE(d.volume->BuildTree());
  const auto tree = testing::ListTree(*d.volume);
  const std::size_t lost = CountUnder(d.goodTree, "docs/");
  ASSERT_GT(lost, 0u);
  EXPECT_EQ(CountUnder(tree, "docs/"), 0u);
  EXPECT_EQ(tree.size(), d.goodTree.size() - lost);
}

INSTANTIATE_TEST_SUITE_P(RecLen, DamagedRecLen, ::testing::Values(0, 8));

// The last entry of /docs is moved to 12 bytes before the block end and
// claims a 255-byte name there: it is passed over, nothing is read beyond
// the block.
TEST(MalformedImage, NamePastTheBlockEnd) {
  Damaged d;
  ASSERT_TRUE(d.Open("ext2-1k.img", "EXT2"));
  const std::uint32_t docs = d.goodTree.at("docs").inode;
  const std::uint64_t block = d.FirstBlockByte(docs);
  std::vector<std::uint8_t> bytes(d.good->fileSystem().blockSize());
  d.good->fileSystem().source->ReadAt(block, bytes.data(), bytes.size());
  const ByteReader dir(bytes);
  std::uint64_t at = 0, previous = 0;
  while (at + dir.Le16(at + 4) < bytes.size()) {
    previous = at;
    at += dir.Le16(at + 4);
  }
  const std::string last(reinterpret_cast<const char*>(bytes.data() + at + 8), dir.U8(at + 6));
  const std::uint64_t moved = bytes.size() - 12;
  d.device->PatchLe16(block + previous + 4, static_cast<std::uint16_t>(moved - previous));
  d.device->PatchLe32(block + moved, dir.Le32(at));
  d.device->PatchLe16(block + moved + 4, 12);
  d.device->Patch(block + moved + 6, {255, dir.U8(at + 7)});
  ASSERT_TRUE(d.volume->BuildTree());
  const auto tree = testing::ListTree(*d.volume);
  const std::string gone = "docs/" + last;
  EXPECT_EQ(tree.count(gone), 0u);
  EXPECT_EQ(tree.size(), d.goodTree.size() - CountUnder(d.goodTree, gone));
}

// On a flex_bg file system group 2's descriptor repeats group 0's inode
// table: both claim the same blocks, and both are taken from the packed
// neighbours of their flex group, so the tree stays whole.
TEST(MalformedImage, FlexDescriptorRepeatingAnotherIsRebuiltFromItsNeighbours) {
  Damaged d;
  if (!d.Open("placement-flex.img", "EXT2")) GTEST_SKIP() << "placement-flex.img not built";
  ASSERT_EQ(d.good->fileSystem().descriptorStride(), 64u);
  const std::uint64_t table = d.good->fileSystem().blockSize();  // block 1 with 4 KiB blocks
  d.device->PatchLe32(table + 2 * 64 + 8, static_cast<std::uint32_t>(d.good->fileSystem().groups[0].inodeTable));
  ASSERT_TRUE(d.volume->BuildTree());
  for (std::size_t g = 0; g < d.good->fileSystem().groups.size(); ++g) {
    EXPECT_EQ(d.volume->fileSystem().groups[g].inodeTable, d.good->fileSystem().groups[g].inodeTable) << g;
    EXPECT_EQ(d.volume->fileSystem().groups[g].blockBitmap, d.good->fileSystem().groups[g].blockBitmap) << g;
  }
  EXPECT_EQ(testing::ListTree(*d.volume).size(), d.goodTree.size());
}

}  // namespace
}  // namespace ferrox
