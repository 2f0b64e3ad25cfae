#pragma once

#include <cstdint>
#include <span>

#include "volumes/ext_layout.h"

namespace ferrox {

// One block group's metadata blocks, in on-disk order, and what its
// descriptor says about the use of its inode table.
struct GroupEntry {
  std::uint64_t blockBitmap = 0;
  std::uint64_t inodeBitmap = 0;
  std::uint64_t inodeTable = 0;
  std::uint16_t flags = 0;              // bg_flags
  std::uint32_t freeInodes = 0;         // bg_free_inodes_count
  std::uint32_t unusedTableSlots = 0;   // bg_itable_unused: slots at the table's end never used
};

// Decodes the descriptor of group `index` from the table: entries are
// `stride` bytes apart; with 64-byte descriptors the high halves of the
// block numbers (offsets 0x20, 0x24, 0x28) count.
GroupEntry DecodeGroupEntry(std::span<const std::uint8_t> table, std::uint64_t index, std::uint32_t stride);
// bg_free_inodes_count of that descriptor (low half).
std::uint32_t GroupFreeInodes(std::span<const std::uint8_t> table, std::uint64_t index, std::uint32_t stride);

// How many slots at the start of group `group`'s inode table have ever held
// an inode in this life of the file system; the rest hold whatever an
// earlier file system left there. Only a file system with descriptor
// checksums (`checksummed`) keeps the count (INODE_UNINIT: none used;
// else all but bg_itable_unused), and only a descriptor whose free-inode
// count covers its unused slots is believed; group 0 always holds the root.
// Otherwise every slot counts.
std::uint32_t InodeSlotsInUse(const GroupEntry& entry, std::uint64_t group, std::uint32_t inodesPerGroup,
                              bool checksummed);

}  // namespace ferrox
