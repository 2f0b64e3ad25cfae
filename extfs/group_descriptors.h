#pragma once

#include <cstdint>
#include <span>

namespace ferrox {

// One block group's metadata blocks, in on-disk order.
struct GroupEntry {
  std::uint64_t blockBitmap = 0;
  std::uint64_t inodeBitmap = 0;
  std::uint64_t inodeTable = 0;
};

// Decodes the descriptor of group `index` from the table: entries are
// `stride` bytes apart; with 64-byte descriptors the high halves of the
// block numbers (offsets 0x20, 0x24, 0x28) count.
GroupEntry DecodeGroupEntry(std::span<const std::uint8_t> table, std::uint64_t index, std::uint32_t stride);
// bg_free_inodes_count of that descriptor (low half).
std::uint32_t GroupFreeInodes(std::span<const std::uint8_t> table, std::uint64_t index, std::uint32_t stride);

}  // namespace ferrox
