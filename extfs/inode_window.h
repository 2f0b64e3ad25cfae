#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ferrox {

class ExtVolume;

// Reads inode records out of a window of inode-table blocks, so that a walk
// over many inodes with near numbers (a folder's entries, an export) reads
// each stretch of a table once instead of one block per inode. The window
// never reaches past its group's table; a window that cannot be read whole
// shrinks to the one block asked for.
class InodeTableWindow {
 public:
  explicit InodeTableWindow(ExtVolume& volume) : volume_(volume) {}

  // The record of inode `number` (inodeSize bytes), valid until the next
  // call; nothing when it cannot be read.
  std::optional<std::span<const std::uint8_t>> Record(std::uint32_t number);

 private:
  static constexpr std::uint64_t kWindowBlocks = 64;
  ExtVolume& volume_;
  std::uint64_t start_ = UINT64_MAX;  // first block held
  std::uint64_t blocks_ = 0;          // blocks held
  std::vector<std::uint8_t> bytes_;
};

}  // namespace ferrox
