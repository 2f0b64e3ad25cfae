#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace ferrox {

class ExtVolume;

// Visits the data blocks of a block-mapped inode one at a time, in file
// order: the 12 direct pointers, then the single, double and triple
// indirect chains. Zero pointers at any level are skipped (a hole leaves
// no trace). Holds one buffer per indirect level, so a walk can pause and
// resume (the directory walk keeps one per open directory).
class BlockMapCursor {
 public:
  BlockMapCursor(ExtVolume& volume, const std::array<std::uint32_t, 15>& pointers);
  // The next non-zero data block; false at the end.
  bool Next(std::uint32_t* block);
  // Indirect blocks met so far that could not be read (the blocks they
  // map are passed over).
  std::uint32_t failedBlocks() const { return failedBlocks_; }

 private:
  struct Level {
    std::vector<std::uint8_t> buffer;
    std::uint32_t index = 0;
  };
  void Load(int level, std::uint32_t block);

  ExtVolume* volume_;
  std::array<std::uint32_t, 15> pointers_;
  std::uint32_t top_ = 0;     // next of the 15 pointers
  int depth_ = 0;             // indirect levels open
  int targetDepth_ = 0;       // levels of the chain being walked (1..3)
  std::uint32_t perBlock_ = 0;
  std::uint32_t failedBlocks_ = 0;
  Level levels_[3];
};

// Calls `visit` for each data block in that order; `visit` returns false
// to stop the walk.
void WalkBlockMap(ExtVolume& volume, const std::array<std::uint32_t, 15>& pointers,
                  const std::function<bool(std::uint32_t)>& visit);

}  // namespace ferrox
