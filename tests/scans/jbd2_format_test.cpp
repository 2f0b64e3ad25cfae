#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scans/jbd2_format.h"
#include "scans/journal_checksums.h"

namespace ferrox {
namespace {

void PutBe32(std::vector<std::uint8_t>& block, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}
void PutBe16(std::vector<std::uint8_t>& block, std::size_t at, std::uint16_t value) {
  block[at] = static_cast<std::uint8_t>(value >> 8);
  block[at + 1] = static_cast<std::uint8_t>(value);
}

JournalSuperblock WithFeatures(std::uint32_t incompat) {
  JournalSuperblock sb;
  sb.blockType = static_cast<std::uint32_t>(JournalBlockType::kSuperblockV2);
  sb.featureIncompat = incompat;
  return sb;
}

TEST(Jbd2Checksums, KnownVectors) {
  const std::string check = "123456789";
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
  // The standard check values, with the usual inversions done outside.
  EXPECT_EQ(~Crc32c(0xFFFFFFFFu, bytes), 0xE3069283u);
  EXPECT_EQ(~Crc32Be(0xFFFFFFFFu, bytes), 0xFC891918u);  // CRC-32/BZIP2
}

TEST(Jbd2Format, TagSizeFollowsTheFeatures) {
  struct Row {
    std::uint32_t incompat;
    std::uint32_t tagBytes;
    std::uint32_t tail;
  };
  const Row rows[] = {
      {0, 8, 0},
      {kJournalIncompat64Bit, 12, 0},
      {kJournalIncompatCsumV2, 10, 4},
      {kJournalIncompatCsumV2 | kJournalIncompat64Bit, 14, 4},
      {kJournalIncompatCsumV3, 16, 4},
      {kJournalIncompatCsumV3 | kJournalIncompat64Bit, 16, 4},
  };
  for (const Row& row : rows) {
    const auto sb = WithFeatures(row.incompat);
    EXPECT_EQ(sb.TagBytes(), row.tagBytes) << row.incompat;
    EXPECT_EQ(sb.TailBytes(), row.tail) << row.incompat;
  }
  // A v1 superblock has no feature words: whatever lies there counts not.
  JournalSuperblock v1 = WithFeatures(kJournalIncompatCsumV3);
  v1.blockType = static_cast<std::uint32_t>(JournalBlockType::kSuperblockV1);
  EXPECT_EQ(v1.TagBytes(), 8u);
}

// A descriptor of 8-byte tags built by hand: flags 0 (UUID follows), 2
// (same UUID), 1 (escaped), 3, 10 (same UUID + last) end it; tags after the
// last are never read.
TEST(Jbd2Format, HandBuiltDescriptorWithEveryFlag) {
  std::vector<std::uint8_t> block(1024, 0);
  PutBe32(block, 0, kJournalMagic);
  PutBe32(block, 4, 1);
  PutBe32(block, 8, 7);
  struct Tag {
    std::uint32_t block;
    std::uint16_t flags;
  };
  const Tag tags[] = {{100, 0}, {101, 2}, {102, 1}, {103, 3}, {104, 10}, {105, 2}};
  std::size_t at = 12;
  std::vector<std::size_t> offsets;
  for (const Tag& tag : tags) {
    offsets.push_back(at);
    PutBe32(block, at, tag.block);
    PutBe16(block, at + 6, tag.flags);
    at += 8;
    if ((tag.flags & kTagSameUuid) == 0) at += 16;
  }
  const auto decoded = DecodeDescriptorTags(block, WithFeatures(0));
  ASSERT_EQ(decoded.size(), 5u);
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    EXPECT_EQ(decoded[i].blockNumber, tags[i].block);
    EXPECT_EQ(decoded[i].flags, tags[i].flags);
    EXPECT_EQ(decoded[i].offset, offsets[i]);
    EXPECT_EQ(decoded[i].hasUuid, (tags[i].flags & kTagSameUuid) == 0);
  }
  const auto header = DecodeJournalHeader(block);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->blockType, 1u);
  EXPECT_EQ(header->sequence, 7u);
}

// Flags 8 alone end the list after that tag; a list without an ending flag
// runs to the last tag that fits, one that ends exactly at the block's end
// included.
TEST(Jbd2Format, TagListEnds) {
  std::vector<std::uint8_t> block(64, 0);
  PutBe32(block, 0, kJournalMagic);
  PutBe32(block, 4, 1);
  // 12 + 6 x 8 = 60; a seventh would need 68.
  for (std::size_t i = 0; i < 6; ++i) {
    PutBe32(block, 12 + 8 * i, static_cast<std::uint32_t>(200 + i));
    PutBe16(block, 12 + 8 * i + 6, kTagSameUuid);
  }
  auto all = DecodeDescriptorTags(block, WithFeatures(0));
  ASSERT_EQ(all.size(), 6u);
  std::vector<std::uint8_t> exact(60, 0);
  std::copy(block.begin(), block.begin() + 60, exact.begin());
  EXPECT_EQ(DecodeDescriptorTags(exact, WithFeatures(0)).size(), 6u);  // the last tag ends at byte 60
  PutBe16(block, 12 + 8 * 1 + 6, kTagLast);
  all = DecodeDescriptorTags(block, WithFeatures(0));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].flags, kTagLast);
  EXPECT_TRUE(all[1].hasUuid);
}

// The other layouts: flags as a u16 at byte 6 (CSUM_V2) or a u32 at byte 4
// (CSUM_V3); the high half of the block number under 64BIT; the tail is
// never read as a tag.
TEST(Jbd2Format, TagLayouts) {
  const std::uint32_t layouts[] = {kJournalIncompat64Bit, kJournalIncompatCsumV2,
                                   kJournalIncompatCsumV2 | kJournalIncompat64Bit,
                                   kJournalIncompatCsumV3 | kJournalIncompat64Bit, kJournalIncompatCsumV3};
  for (const std::uint32_t incompat : layouts) {
    const auto sb = WithFeatures(incompat);
    const std::size_t size = sb.TagBytes();
    std::vector<std::uint8_t> block(12 + 3 * size + 4, 0);
    PutBe32(block, 0, kJournalMagic);
    PutBe32(block, 4, 1);
    for (std::size_t i = 0; i < 3; ++i) {
      const std::size_t at = 12 + i * size;
      PutBe32(block, at, static_cast<std::uint32_t>(300 + i));
      if (sb.HasCsumV3()) {
        PutBe32(block, at + 4, kTagSameUuid);
        PutBe32(block, at + 12, 0xABCD0000u + static_cast<std::uint32_t>(i));
        if (sb.Is64Bit()) PutBe32(block, at + 8, 1);
      } else {
        if (sb.HasCsumV2()) PutBe16(block, at + 4, static_cast<std::uint16_t>(0x1200 + i));
        PutBe16(block, at + 6, kTagSameUuid);
        if (sb.Is64Bit()) PutBe32(block, at + 8, 1);
      }
    }
    // The tail holds what would be a fourth tag's first bytes.
    PutBe32(block, block.size() - 4, 0xFFFFFFFFu);
    const auto tags = DecodeDescriptorTags(block, sb);
    ASSERT_EQ(tags.size(), 3u) << incompat;
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint64_t high = sb.Is64Bit() ? (1ull << 32) : 0;
      EXPECT_EQ(tags[i].blockNumber, high + 300 + i) << incompat;
      EXPECT_EQ(tags[i].flags, kTagSameUuid) << incompat;
      const std::uint64_t checksum = sb.HasCsumV3() ? 0xABCD0000u + i : sb.HasCsumV2() ? 0x1200u + i : 0;
      EXPECT_EQ(tags[i].checksum, checksum) << incompat;
    }
  }
}

TEST(Jbd2Format, SuperblockAndFastCommitArea) {
  std::vector<std::uint8_t> bytes(1024, 0);
  PutBe32(bytes, 0, kJournalMagic);
  PutBe32(bytes, 4, 4);
  PutBe32(bytes, 12, 4096);
  PutBe32(bytes, 16, 1024);
  PutBe32(bytes, 20, 1);
  PutBe32(bytes, 40, kJournalIncompatFastCommit | kJournalIncompat64Bit);
  JournalSuperblock sb;
  ASSERT_TRUE(DecodeJournalSuperblock(bytes, sb));
  EXPECT_EQ(sb.blockSize, 4096u);
  EXPECT_EQ(sb.FastCommitArea(), 256u);  // 0 means the default
  EXPECT_EQ(sb.LogEnd(), 768u);
  PutBe32(bytes, 84, 16);
  ASSERT_TRUE(DecodeJournalSuperblock(bytes, sb));
  EXPECT_EQ(sb.LogEnd(), 1008u);
  PutBe32(bytes, 4, 1);  // a descriptor is no superblock
  EXPECT_FALSE(DecodeJournalSuperblock(bytes, sb));
  std::vector<std::uint8_t> zero(1024, 0);
  EXPECT_FALSE(DecodeJournalSuperblock(zero, sb));
}

TEST(Jbd2Format, RevokeRecordsAreBoundedByTheBlock) {
  std::vector<std::uint8_t> block(64, 0);
  PutBe32(block, 0, kJournalMagic);
  PutBe32(block, 4, 5);
  PutBe32(block, 12, 16 + 3 * 4);
  for (std::uint32_t i = 0; i < 3; ++i) PutBe32(block, 16 + 4 * i, 40 + i);
  EXPECT_EQ(DecodeRevokeBlock(block, WithFeatures(0)), (std::vector<std::uint64_t>{40, 41, 42}));
  PutBe32(block, 12, 0xFFFFFFFFu);  // a count past the block reads only what the block holds
  EXPECT_EQ(DecodeRevokeBlock(block, WithFeatures(0)).size(), 12u);
  EXPECT_EQ(DecodeRevokeBlock(block, WithFeatures(kJournalIncompat64Bit | kJournalIncompatCsumV3)).size(), 5u);
}

TEST(Jbd2Format, EscapedCopyGetsItsMagicBack) {
  std::vector<std::uint8_t> copy(16, 0);
  JournalTag tag;
  tag.flags = kTagEscape;
  UnescapeCopy(tag, copy);
  EXPECT_EQ(copy[0], 0xC0);
  EXPECT_EQ(copy[3], 0x98);
  tag.flags = 0;
  std::vector<std::uint8_t> plain(16, 0);
  UnescapeCopy(tag, plain);
  EXPECT_EQ(plain[0], 0);
}

}  // namespace
}  // namespace ferrox
