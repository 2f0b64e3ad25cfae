/*
 * Tells how much of a found file state has been overwritten, from two sources: the in-use bitmap
 * and the block maps of journal finds. AddJournalClaim collects the maps as claims; CountReused
 * walks a state's blocks one by one and asks ClaimedLater, which sorts the claims when some were
 * added since the last question. An answer knows only the claims added by then, so add the journal
 * finds before counting.
 */
#include "scans/undelete/block_claims.h"

#include <algorithm>

#include "extfs/data_runs.h"
#include "extfs/ext_volume.h"
#include "extfs/node_runs.h"
#include "scans/block_usage.h"
#include "storage/checked_math.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kRunBlocks = 1024;

// The signed difference keeps the order across the counter's wrap: 2 comes after 0xFFFFFFFF, since
// the difference is 3.
bool SequenceAfter(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b) > 0; }

}  // namespace

std::vector<BlockClaims::Range> BlockClaims::RangesOf(const FileNode& node) {
  std::vector<Range> ranges;
  const std::uint32_t bs = volume_.fileSystem().blockSize();
  if (bs == 0 || node.heldInNode) return ranges;
  const std::uint64_t needed = CeilDiv(node.size, bs);
  DataRunCursor cursor = NodeDataRuns(volume_.fileSystem(), volume_.nodes(), node, needed);
  DataRun run;
  while (cursor.Next(&run, kRunBlocks)) {
    if (run.unwritten || run.logical >= needed) continue;
    // A run that passes the file's end is cut there: with 10 blocks needed, 8 blocks from logical
    // 6 count as 4.
    const std::uint64_t length =
        BlocksInsideVolume(volume_.fileSystem(), run.physical, std::min<std::uint64_t>(run.length, needed - run.logical));
    if (length != 0) ranges.push_back({run.physical, length});
  }
  return ranges;
}

void BlockClaims::AddJournalClaim(const FileNode& node, FileOwner owner, std::uint32_t sequence) {
  for (const Range& r : RangesOf(node)) {
    claims_.push_back({r.start, r.length, owner, sequence});
    longestClaim_ = std::max(longestClaim_, r.length);
  }
  sorted_ = false;
}

bool BlockClaims::ClaimedLater(std::uint64_t block, FileOwner owner, std::uint32_t sequence) {
  if (!sorted_) {
    std::sort(claims_.begin(), claims_.end(), [](const Claim& a, const Claim& b) { return a.start < b.start; });
    sorted_ = true;
  }
  // Claims start at most the longest claim before the block.
  const std::uint64_t from = block >= longestClaim_ ? block - longestClaim_ : 0;
  auto it = std::lower_bound(claims_.begin(), claims_.end(), from,
                             [](const Claim& c, std::uint64_t at) { return c.start < at; });
  for (; it != claims_.end() && it->start <= block; ++it) {
    // Claims may overlap, so a short one that ends before the block does not end the search.
    if (block - it->start >= it->length) continue;
    if (it->owner != owner && SequenceAfter(it->sequence, sequence)) return true;
  }
  return false;
}

BlockClaims::Count BlockClaims::CountReused(const FileNode& node, FileOwner owner,
                                            std::optional<std::uint32_t> sequence, const FileNode* own) {
  Count count;
  const std::vector<Range> ownRanges = own != nullptr ? RangesOf(*own) : std::vector<Range>{};
  auto isOwn = [&](std::uint64_t block) {
    for (const Range& r : ownRanges)
      if (block >= r.start && block - r.start < r.length) return true;
    return false;
  };
  for (const Range& r : RangesOf(node)) {
    for (std::uint64_t i = 0; i < r.length; ++i) {
      const std::uint64_t block = r.start + i;
      count.total += 1;
      // Where the bitmap gives no answer the block passes as free, and only a later claim can make
      // it reused.
      if (usage_.InUse(block).value_or(false) && !isOwn(block)) {
        count.reused += 1;
      } else if (sequence && ClaimedLater(block, owner, *sequence)) {
        count.reused += 1;
      }
    }
  }
  return count;
}

}  // namespace ferrox
