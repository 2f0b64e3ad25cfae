#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace ferrox {

// The inode editor works on a copy of the whole record, at most this long.
inline constexpr std::size_t kMaxEditedInodeBytes = 1024;

// Values of one extent-tree entry as the editor shows them. A leaf entry
// (depth 0) is: first logical block, length (16 bits), start high (16
// bits), start low; an index entry: first logical block, child block low,
// child block high (16 bits), unused (16 bits).
using ExtentEntryFields = std::array<std::uint32_t, 4>;

// The fields of an inode record the inode editor shows and lets the user
// change, decoded from the record's bytes.
struct InodeEditFields {
  std::uint32_t typeCode = 0;       // 8 regular file, 4 directory, 0 anything else
  std::uint64_t size = 0;           // size low at 4, size high at 108
  std::uint32_t deletionTime = 0;   // at 20; shown only
  std::uint32_t links = 0;          // at 26 (16 bits)
  std::uint32_t sectors = 0;        // at 28
  std::uint32_t extents = 0;        // bit 0x80000 of the flags at 32, as 0 or 1
  std::array<std::uint32_t, 15> blockPointers{};  // at 40 .. 96
  // The same 60 bytes at 40 read as an extent header and four entries.
  std::uint32_t magic = 0;
  std::uint32_t entries = 0;
  std::uint32_t max = 0;
  std::uint32_t depth = 0;
  std::uint32_t generation = 0;
  std::array<ExtentEntryFields, 4> entryFields{};

  bool operator==(const InodeEditFields&) const = default;
};

// The editor's fields of the record `inode` (missing bytes read as 0).
InodeEditFields ReadEditFields(std::span<const std::uint8_t> inode);

// Writes into `inode` only what the user changed: every field whose value
// in `edited` differs from `shown` (what the editor showed for this very
// record). Untouched bytes, the mode's permission bits and the other flags
// included, keep their values, so an unedited record comes out unchanged.
//  - type code: the mode's type bits become regular (0x8000) for 8,
//    directory (0x4000) for 4; any other code writes mode 1 as a whole;
//  - size: 64 bits, low half at 4 and high half at 108;
//  - links (16 bits) and sectors (32 bits) as given;
//  - extents: only bit 0x80000 of the flags is set or cleared;
//  - block pointers, header and entry fields each at their own offset; the
//    entries' widths follow the edited depth (leaf at 0, index otherwise),
//    and when that kind changed every entry is written in the new widths.
void WriteEditedFields(const InodeEditFields& shown, const InodeEditFields& edited, std::span<std::uint8_t> inode);

// The record the editor starts from: the first kMaxEditedInodeBytes bytes of
// `record`, zero-padded to at least `minimum` bytes.
std::vector<std::uint8_t> EditableInodeCopy(std::span<const std::uint8_t> record, std::size_t minimum);

}  // namespace ferrox
