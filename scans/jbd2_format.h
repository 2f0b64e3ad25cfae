#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ferrox {

// The on-disk structures of a JBD2 journal (all big-endian), decoded from
// byte spans. Nothing here reads a device: each decoder takes the bytes of
// one journal block and what the journal's superblock says about its
// layout, and returns plain values.

inline constexpr std::uint32_t kJournalMagic = 0xC03B3998u;

// h_blocktype values.
enum class JournalBlockType : std::uint32_t {
  kDescriptor = 1,
  kCommit = 2,
  kSuperblockV1 = 3,
  kSuperblockV2 = 4,
  kRevoke = 5,
  kFastCommit = 6,
};

// Feature bits of a v2 superblock.
inline constexpr std::uint32_t kJournalCompatChecksum = 0x1;     // v1 commit checksum (CRC32)
inline constexpr std::uint32_t kJournalIncompatRevoke = 0x1;
inline constexpr std::uint32_t kJournalIncompat64Bit = 0x2;
inline constexpr std::uint32_t kJournalIncompatAsyncCommit = 0x4;
inline constexpr std::uint32_t kJournalIncompatCsumV2 = 0x8;
inline constexpr std::uint32_t kJournalIncompatCsumV3 = 0x10;
inline constexpr std::uint32_t kJournalIncompatFastCommit = 0x20;

// Descriptor tag flags (bits).
inline constexpr std::uint32_t kTagEscape = 0x1;    // the copy's first 4 bytes were the magic
inline constexpr std::uint32_t kTagSameUuid = 0x2;  // no UUID follows this tag
inline constexpr std::uint32_t kTagDeleted = 0x4;
inline constexpr std::uint32_t kTagLast = 0x8;      // the last tag of the descriptor

inline constexpr std::size_t kJournalHeaderBytes = 12;
inline constexpr std::size_t kJournalUuidBytes = 16;
// Fast-commit blocks when s_num_fc_blks is 0.
inline constexpr std::uint32_t kDefaultFastCommitBlocks = 256;

// The common header of every metadata block of the log.
struct JournalHeader {
  std::uint32_t blockType = 0;
  std::uint32_t sequence = 0;
};
// The header of `block`, when it starts with the journal magic.
std::optional<JournalHeader> DecodeJournalHeader(std::span<const std::uint8_t> block);

struct JournalSuperblock {
  std::uint32_t blockType = 0;  // 3 (v1) or 4 (v2)
  std::uint32_t blockSize = 0;  // s_blocksize
  std::uint32_t maxLength = 0;  // s_maxlen: blocks of the journal
  std::uint32_t first = 0;      // s_first: first block of the log
  std::uint32_t sequence = 0;   // s_sequence: first transaction expected
  std::uint32_t start = 0;      // s_start: first block of the live log, 0 when clean
  std::uint32_t featureCompat = 0;
  std::uint32_t featureIncompat = 0;
  std::uint32_t featureRoCompat = 0;
  std::array<std::uint8_t, kJournalUuidBytes> uuid{};
  std::uint8_t checksumType = 0;  // s_checksum_type
  std::uint32_t fastCommitBlocks = 0;  // s_num_fc_blks as stored
  std::uint32_t checksum = 0;          // s_checksum

  bool IsVersion2() const { return blockType == static_cast<std::uint32_t>(JournalBlockType::kSuperblockV2); }
  // Feature words count only in a v2 superblock.
  bool HasIncompat(std::uint32_t bit) const { return IsVersion2() && (featureIncompat & bit) != 0; }
  bool HasCompat(std::uint32_t bit) const { return IsVersion2() && (featureCompat & bit) != 0; }
  bool Is64Bit() const { return HasIncompat(kJournalIncompat64Bit); }
  bool HasCsumV2() const { return HasIncompat(kJournalIncompatCsumV2); }
  bool HasCsumV3() const { return HasIncompat(kJournalIncompatCsumV3); }
  // V2 or V3: descriptors, revoke and commit blocks carry CRC32C checksums.
  bool HasBlockChecksums() const { return HasCsumV2() || HasCsumV3(); }
  // Bytes of one descriptor tag: 8, 12 (64BIT), 10 (CSUM_V2), 14 (CSUM_V2 +
  // 64BIT) or 16 (CSUM_V3).
  std::uint32_t TagBytes() const;
  // Bytes at the end of a descriptor or revoke block that hold its checksum.
  std::uint32_t TailBytes() const { return HasBlockChecksums() ? 4 : 0; }
  // Blocks at the end of the journal kept for fast commits (not log).
  std::uint32_t FastCommitArea() const;
  // One past the last block of the log: s_maxlen less the fast-commit area
  // (never below s_first).
  std::uint32_t LogEnd() const;
  // The seed of the CRC32C checksums: CRC32C of the UUID from ~0.
  std::uint32_t ChecksumSeed() const;
};
// A journal superblock: the magic and a superblock block type; false for
// anything else.
bool DecodeJournalSuperblock(std::span<const std::uint8_t> bytes, JournalSuperblock& out);
// True when a v2/v3 journal's superblock checksum holds (always true where
// there is none).
bool JournalSuperblockChecksumHolds(std::span<const std::uint8_t> bytes, const JournalSuperblock& sb);

// One descriptor tag: the file-system block of which the journal block at
// its place in the transaction is a copy.
struct JournalTag {
  std::uint64_t blockNumber = 0;  // t_blocknr, with t_blocknr_high under 64BIT
  std::uint32_t flags = 0;
  std::uint32_t checksum = 0;  // 16 bits under CSUM_V2, 32 under CSUM_V3
  std::size_t offset = 0;      // of the tag in its block
  bool hasUuid = false;        // a UUID follows (no SAME_UUID)
};
// The tags of a descriptor block, in order: from byte 12, each tag of the
// journal's size followed by a UUID unless SAME_UUID; the walk stops after
// LAST_TAG and where the next tag would reach into the checksum tail or
// past the block.
std::vector<JournalTag> DecodeDescriptorTags(std::span<const std::uint8_t> block, const JournalSuperblock& sb);

// A descriptor or revoke block's checksum tail (V2/V3): CRC32C of the block
// with the tail zeroed. True where the journal has none.
bool BlockTailChecksumHolds(std::span<const std::uint8_t> block, const JournalSuperblock& sb);

// True when a tag's checksum (V2/V3) matches the logged block `copy` (the
// bytes as they lie in the journal) of transaction `sequence`; true where
// tags carry none.
bool TagChecksumHolds(const JournalTag& tag, std::span<const std::uint8_t> copy, std::uint32_t sequence,
                      const JournalSuperblock& sb);

// Restores the magic an escaped copy had in its first four bytes.
void UnescapeCopy(const JournalTag& tag, std::span<std::uint8_t> copy);

// The file-system blocks a revoke block names.
std::vector<std::uint64_t> DecodeRevokeBlock(std::span<const std::uint8_t> block, const JournalSuperblock& sb);

inline constexpr std::uint8_t kCommitCrc32 = 1;
inline constexpr std::uint8_t kCommitMd5 = 2;
inline constexpr std::uint8_t kCommitSha1 = 3;
inline constexpr std::uint8_t kCommitCrc32c = 4;

struct JournalCommit {
  std::uint8_t checksumType = 0;
  std::uint8_t checksumSize = 0;
  std::uint32_t firstChecksum = 0;  // h_chksum[0]
  std::uint64_t commitSeconds = 0;
  std::uint32_t commitNanoseconds = 0;
};
JournalCommit DecodeCommitBlock(std::span<const std::uint8_t> block);
// V2/V3: the commit block's CRC32C (of the block with h_chksum[0] zeroed).
// True where the journal has none.
bool CommitChecksumHolds(std::span<const std::uint8_t> block, const JournalSuperblock& sb);

}  // namespace ferrox
