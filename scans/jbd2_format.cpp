/*
 * Decodes the blocks of an ext4 (JBD2) journal, whose fields are big-endian, and checks their
 * checksums. The superblock comes first: its feature bits set the tag size, the width of block
 * numbers and the kind of checksum, so the descriptor, revoke and checksum functions take it as a
 * parameter. A descriptor's tags then say where the copies belong, and each copy is checked
 * against its tag and unescaped. Nothing is kept between calls, and the checksum tests return true
 * when the journal has no block checksums.
 */
#include "scans/jbd2_format.h"

#include <algorithm>

#include "scans/journal_checksums.h"
#include "storage/byte_reader.h"

namespace ferrox {

namespace {

// Journal superblock fields.
constexpr std::size_t kJsbBlockSize = 12;
constexpr std::size_t kJsbMaxLength = 16;
constexpr std::size_t kJsbFirst = 20;
constexpr std::size_t kJsbSequence = 24;
constexpr std::size_t kJsbStart = 28;
constexpr std::size_t kJsbFeatureCompat = 36;
constexpr std::size_t kJsbFeatureIncompat = 40;
constexpr std::size_t kJsbFeatureRoCompat = 44;
constexpr std::size_t kJsbUuid = 48;
constexpr std::size_t kJsbChecksumType = 80;
constexpr std::size_t kJsbFastCommitBlocks = 84;
constexpr std::size_t kJsbChecksum = 252;
constexpr std::size_t kJournalSuperblockBytes = 1024;

// Descriptor tags.
constexpr std::size_t kTagBlockLo = 0;
// With checksum v3 a tag is four 32-bit words: low block half, flags, high block half, checksum.
constexpr std::size_t kTag3Flags = 4;
constexpr std::size_t kTag3BlockHi = 8;
constexpr std::size_t kTag3Checksum = 12;
// Without v3 the second word is split into a 16-bit checksum and 16-bit flags.
constexpr std::size_t kTagChecksum16 = 4;
constexpr std::size_t kTagFlags16 = 6;
constexpr std::size_t kTagBlockHi = 8;

// Revoke and commit blocks.
constexpr std::size_t kRevokeCount = 12;
constexpr std::size_t kRevokeRecords = 16;
constexpr std::size_t kCommitChecksumType = 12;
constexpr std::size_t kCommitChecksumSize = 13;
constexpr std::size_t kCommitChecksum = 16;
constexpr std::size_t kCommitSeconds = 48;
constexpr std::size_t kCommitNanoseconds = 56;

// CRC32C of `block` with the four bytes at `at` taken as zero.
std::uint32_t ChecksumWithHole(std::uint32_t seed, std::span<const std::uint8_t> block, std::size_t at) {
  // The checksum field lies inside the bytes it covers. Feeding the CRC in three pieces gives the
  // result of a zeroed field without copying or changing the block. The block must reach at least
  // to `at` + 4, which the callers check first.
  const std::uint8_t zeros[4] = {0, 0, 0, 0};
  std::uint32_t crc = Crc32c(seed, block.first(at));
  crc = Crc32c(crc, zeros);
  return Crc32c(crc, block.subspan(at + 4));
}

}  // namespace

std::optional<JournalHeader> DecodeJournalHeader(std::span<const std::uint8_t> block) {
  const ByteReader reader(block);
  if (!reader.Has(0, kJournalHeaderBytes) || reader.Be32(0) != kJournalMagic) return std::nullopt;
  return JournalHeader{reader.Be32(4), reader.Be32(8)};
}

// Without v3 the size is 8 bytes, or 12 with 64-bit block numbers, and v2 adds 2 to either, giving
// 10 or 14. A wrong size would misplace every tag after the first.
std::uint32_t JournalSuperblock::TagBytes() const {
  if (HasCsumV3()) return 16;
  std::uint32_t bytes = 12;
  if (HasCsumV2()) bytes += 2;
  return Is64Bit() ? bytes : bytes - 4;
}

std::uint32_t JournalSuperblock::FastCommitArea() const {
  if (!HasIncompat(kJournalIncompatFastCommit)) return 0;
  // A stored count of zero stands for the default size, not for an empty area.
  return fastCommitBlocks == 0 ? kDefaultFastCommitBlocks : fastCommitBlocks;
}

// The fast-commit area takes the last blocks of the journal, so the ordinary log ends before it:
// 1024 blocks with an area of 256 end at 768. An area as large as the journal gives 0, which is
// raised to `first`, leaving an empty log instead of an end before its start.
std::uint32_t JournalSuperblock::LogEnd() const {
  const std::uint32_t area = FastCommitArea();
  const std::uint32_t end = maxLength > area ? maxLength - area : 0;
  return std::max(end, first);
}

// Starting from the journal's UUID ties the block checksums to this journal, so a block left by
// another one does not match.
std::uint32_t JournalSuperblock::ChecksumSeed() const { return Crc32c(0xFFFFFFFFu, uuid); }

// On failure `out` is left as it was; on success it is reset first, so nothing of an earlier
// decode remains.
bool DecodeJournalSuperblock(std::span<const std::uint8_t> bytes, JournalSuperblock& out) {
  const auto header = DecodeJournalHeader(bytes);
  if (!header) return false;
  if (header->blockType != static_cast<std::uint32_t>(JournalBlockType::kSuperblockV1) &&
      header->blockType != static_cast<std::uint32_t>(JournalBlockType::kSuperblockV2)) {
    return false;
  }
  const ByteReader reader(bytes);
  out = JournalSuperblock{};
  out.blockType = header->blockType;
  out.blockSize = reader.Be32(kJsbBlockSize);
  out.maxLength = reader.Be32(kJsbMaxLength);
  out.first = reader.Be32(kJsbFirst);
  out.sequence = reader.Be32(kJsbSequence);
  out.start = reader.Be32(kJsbStart);
  // A version 1 superblock does not define these fields, so they keep their defaults and whatever
  // bytes lie there turn no feature on.
  if (out.IsVersion2()) {
    out.featureCompat = reader.Be32(kJsbFeatureCompat);
    out.featureIncompat = reader.Be32(kJsbFeatureIncompat);
    out.featureRoCompat = reader.Be32(kJsbFeatureRoCompat);
    const auto uuid = reader.Slice(kJsbUuid, kJournalUuidBytes);
    std::copy(uuid.begin(), uuid.end(), out.uuid.begin());
    out.checksumType = reader.U8(kJsbChecksumType);
    out.fastCommitBlocks = reader.Be32(kJsbFastCommitBlocks);
    out.checksum = reader.Be32(kJsbChecksum);
  }
  return true;
}

// `sb` must have been decoded from these same bytes, as its checksum field is the value compared.
// The sum covers 1024 bytes even when the journal block is larger, and starts from all ones, not
// from ChecksumSeed().
bool JournalSuperblockChecksumHolds(std::span<const std::uint8_t> bytes, const JournalSuperblock& sb) {
  if (!sb.HasBlockChecksums()) return true;
  if (bytes.size() < kJournalSuperblockBytes) return false;
  return ChecksumWithHole(0xFFFFFFFFu, bytes.first(kJournalSuperblockBytes), kJsbChecksum) == sb.checksum;
}

std::vector<JournalTag> DecodeDescriptorTags(std::span<const std::uint8_t> block, const JournalSuperblock& sb) {
  std::vector<JournalTag> tags;
  const ByteReader reader(block);
  const std::size_t tagBytes = sb.TagBytes();
  const std::size_t tail = sb.TailBytes();
  // Keeps the subtraction below from wrapping round on a short block.
  if (block.size() < kJournalHeaderBytes + tail) return tags;
  const std::size_t end = block.size() - tail;
  std::size_t at = kJournalHeaderBytes;
  // Ends the walk at the checksum tail when no tag carries the last flag; a tag that would not fit
  // whole is left out.
  while (at + tagBytes <= end) {
    JournalTag tag;
    tag.offset = at;
    tag.blockNumber = reader.Be32(at + kTagBlockLo);
    if (sb.HasCsumV3()) {
      tag.flags = reader.Be32(at + kTag3Flags);
      tag.checksum = reader.Be32(at + kTag3Checksum);
      if (sb.Is64Bit()) tag.blockNumber |= static_cast<std::uint64_t>(reader.Be32(at + kTag3BlockHi)) << 32;
    } else {
      tag.flags = reader.Be16(at + kTagFlags16);
      if (sb.HasCsumV2()) tag.checksum = reader.Be16(at + kTagChecksum16);
      // Without 64-bit numbers the tag has no high half, and the bytes at this offset belong to
      // what follows it.
      if (sb.Is64Bit()) tag.blockNumber |= static_cast<std::uint64_t>(reader.Be32(at + kTagBlockHi)) << 32;
    }
    // The flag means "same UUID as before", so its absence means that a UUID follows the tag. With
    // 12-byte tags, one at offset 12 without the flag puts the next at 12 + 12 + 16 = 40.
    tag.hasUuid = (tag.flags & kTagSameUuid) == 0;
    tags.push_back(tag);
    at += tagBytes;
    if (tag.hasUuid) at += kJournalUuidBytes;
    if (tag.flags & kTagLast) break;
  }
  return tags;
}

bool BlockTailChecksumHolds(std::span<const std::uint8_t> block, const JournalSuperblock& sb) {
  if (!sb.HasBlockChecksums()) return true;
  if (block.size() < kJournalHeaderBytes + 4) return false;
  // The checksum is the block's last four bytes, so nothing is left to sum after the hole.
  const std::size_t at = block.size() - 4;
  return ChecksumWithHole(sb.ChecksumSeed(), block, at) == ByteReader(block).Be32(at);
}

// Pass the copy as it lies in the journal, before UnescapeCopy: the checksum was made over the
// escaped bytes.
bool TagChecksumHolds(const JournalTag& tag, std::span<const std::uint8_t> copy, std::uint32_t sequence,
                      const JournalSuperblock& sb) {
  if (!sb.HasBlockChecksums()) return true;
  // The sequence goes in as big-endian bytes ahead of the data, so a copy left from another
  // transaction does not match.
  const std::uint8_t sequenceBytes[4] = {static_cast<std::uint8_t>(sequence >> 24),
                                         static_cast<std::uint8_t>(sequence >> 16),
                                         static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence)};
  const std::uint32_t crc = Crc32c(Crc32c(sb.ChecksumSeed(), sequenceBytes), copy);
  if (sb.HasCsumV3()) return crc == tag.checksum;
  // The older tag has room for the low half alone: a CRC of 0x1234ABCD matches a stored 0xABCD.
  return (crc & 0xFFFFu) == tag.checksum;
}

// A block that begins with the journal magic is stored with those four bytes zeroed, so that it is
// not taken for a journal block. The flag says to put them back before the copy is used.
void UnescapeCopy(const JournalTag& tag, std::span<std::uint8_t> copy) {
  if ((tag.flags & kTagEscape) == 0 || copy.size() < 4) return;
  copy[0] = static_cast<std::uint8_t>(kJournalMagic >> 24);
  copy[1] = static_cast<std::uint8_t>(kJournalMagic >> 16);
  copy[2] = static_cast<std::uint8_t>(kJournalMagic >> 8);
  copy[3] = static_cast<std::uint8_t>(kJournalMagic);
}

std::vector<std::uint64_t> DecodeRevokeBlock(std::span<const std::uint8_t> block, const JournalSuperblock& sb) {
  std::vector<std::uint64_t> blocks;
  const ByteReader reader(block);
  const std::size_t recordBytes = sb.Is64Bit() ? 8 : 4;
  // r_count counts the bytes used, header included; it can claim no more
  // than the block holds before its checksum tail.
  const std::size_t tail = sb.TailBytes();
  if (block.size() < kRevokeRecords + tail) return blocks;
  const std::size_t used = std::min<std::size_t>(reader.Be32(kRevokeCount), block.size() - tail);
  // With 4-byte records a count of 32 gives (32 - 16) / 4 = 4 blocks, with 8-byte ones 2. A count
  // of 16 or less gives none, and a partial record at the end is dropped.
  for (std::size_t at = kRevokeRecords; at + recordBytes <= used; at += recordBytes) {
    blocks.push_back(recordBytes == 8 ? reader.Be64(at) : reader.Be32(at));
  }
  return blocks;
}

// Neither magic nor block type is looked at here, so the caller has to know from
// DecodeJournalHeader that this is a commit block.
JournalCommit DecodeCommitBlock(std::span<const std::uint8_t> block) {
  const ByteReader reader(block);
  JournalCommit commit;
  commit.checksumType = reader.U8(kCommitChecksumType);
  commit.checksumSize = reader.U8(kCommitChecksumSize);
  commit.firstChecksum = reader.Be32(kCommitChecksum);
  commit.commitSeconds = reader.Be64(kCommitSeconds);
  commit.commitNanoseconds = reader.Be32(kCommitNanoseconds);
  return commit;
}

// A commit block keeps its checksum at byte 16, not in a tail, so BlockTailChecksumHolds would
// compare the wrong bytes.
bool CommitChecksumHolds(std::span<const std::uint8_t> block, const JournalSuperblock& sb) {
  if (!sb.HasBlockChecksums()) return true;
  if (block.size() < kCommitChecksum + 4) return false;
  return ChecksumWithHole(sb.ChecksumSeed(), block, kCommitChecksum) == ByteReader(block).Be32(kCommitChecksum);
}

}  // namespace ferrox
