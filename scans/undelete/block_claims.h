#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "extfs/file_node.h"

namespace ferrox {

class BlockUsage;
class ExtVolume;

// Who a state of a file is, to tell its own blocks from other files'.
struct FileOwner {
  std::uint32_t inode = 0;
  std::uint32_t generation = 0;
  bool operator==(const FileOwner&) const = default;
};

// Decides which blocks of a found state hold other data now: a block is
// reused when the bitmap marks it in use and it is not among the blocks
// the file itself still holds, or when a journal transaction later than
// the state gave it to another file.
class BlockClaims {
 public:
  BlockClaims(ExtVolume& volume, BlockUsage& usage) : volume_(volume), usage_(usage) {}

  // The map of journal find `node`, logged at `sequence` for `owner`.
  void AddJournalClaim(const FileNode& node, FileOwner owner, std::uint32_t sequence);

  struct Count {
    std::uint64_t total = 0;
    std::uint64_t reused = 0;
  };
  // The data blocks of `node` (holes, unwritten ranges and blocks past its
  // size left out) and how many are reused. `own` is the node whose
  // current map the file still holds, or null; `sequence` the state's
  // transaction (none: the state now, which nothing later changed).
  Count CountReused(const FileNode& node, FileOwner owner, std::optional<std::uint32_t> sequence,
                    const FileNode* own);

 private:
  struct Claim {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    FileOwner owner;
    std::uint32_t sequence = 0;
  };
  struct Range {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
  };
  std::vector<Range> RangesOf(const FileNode& node);
  bool ClaimedLater(std::uint64_t block, FileOwner owner, std::uint32_t sequence);

  ExtVolume& volume_;
  BlockUsage& usage_;
  std::vector<Claim> claims_;  // sorted by start when first asked
  bool sorted_ = true;
  std::uint64_t longestClaim_ = 0;
};

}  // namespace ferrox
