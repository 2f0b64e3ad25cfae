/*
 * Turns group descriptors into block ranges sorted by start, with a running maximum of their ends
 * beside them, and tells whether a given range meets one of another owner. The constructor builds
 * both arrays once; Overlaps then passes a descriptor's two bitmaps and its table to Hits, which
 * only reads them.
 */
#include "extfs/metadata_claims.h"

#include <algorithm>

namespace ferrox {

bool EntryInsideVolume(const GroupEntry& entry, std::uint64_t tableBlocks, std::uint64_t blocksCount) {
  const std::uint64_t blocks = std::max<std::uint64_t>(tableBlocks, 1);
  // Subtracting in the last test avoids a sum that could wrap, and the test before it keeps the
  // difference above 0. With 1000 blocks and a table at 990, 10 table blocks fit and 11 do not.
  return entry.blockBitmap < blocksCount && entry.inodeBitmap < blocksCount && entry.inodeTable < blocksCount &&
         blocks <= blocksCount - entry.inodeTable;
}

MetadataClaims::MetadataClaims(std::span<const GroupEntry> entries, std::uint64_t tableBlocks,
                               std::uint64_t blocksCount, std::uint64_t reservedEnd)
    : tableBlocks_(std::max<std::uint64_t>(tableBlocks, 1)) {
  claims_.reserve(entries.size() * 3 + 1);
  if (reservedEnd > 0) claims_.push_back({0, reservedEnd, kNoGroup});
  for (std::uint64_t g = 0; g < entries.size(); ++g) {
    const GroupEntry& entry = entries[g];
    if (!EntryInsideVolume(entry, tableBlocks_, blocksCount)) continue;
    claims_.push_back({entry.blockBitmap, entry.blockBitmap + 1, g});
    claims_.push_back({entry.inodeBitmap, entry.inodeBitmap + 1, g});
    claims_.push_back({entry.inodeTable, entry.inodeTable + tableBlocks_, g});
  }
  std::sort(claims_.begin(), claims_.end(), [](const Claim& a, const Claim& b) { return a.start < b.start; });
  furthestEnd_.resize(claims_.size());
  std::uint64_t furthest = 0;
  // Ranges may overlap, so their ends need not ascend: [0,10), [3,5), [7,8) give 10, 10, 10, and a
  // search from block 9 still goes back to the first.
  for (std::size_t i = 0; i < claims_.size(); ++i) {
    furthest = std::max(furthest, claims_[i].end);
    furthestEnd_[i] = furthest;
  }
}

bool MetadataClaims::Hits(std::uint64_t start, std::uint64_t end, std::uint64_t group) const {
  // Claims that start before `end`; walking back, none before index i
  // reaches `start` once furthestEnd_[i] does not.
  auto after = std::lower_bound(claims_.begin(), claims_.end(), end,
                                [](const Claim& claim, std::uint64_t value) { return claim.start < value; });
  for (std::size_t i = static_cast<std::size_t>(after - claims_.begin()); i-- > 0;) {
    if (furthestEnd_[i] <= start) break;
    // A group's own claims are skipped, so a descriptor does not collide with itself; the reserved
    // area belongs to kNoGroup and counts against every real group.
    if (claims_[i].end > start && claims_[i].owner != group) return true;
  }
  return false;
}

bool MetadataClaims::Overlaps(const GroupEntry& entry, std::uint64_t group) const {
  if (claims_.empty()) return false;
  // A sum past 64 bits is no inode table of this volume.
  const std::uint64_t tableEnd =
      entry.inodeTable > ~std::uint64_t{0} - tableBlocks_ ? ~std::uint64_t{0} : entry.inodeTable + tableBlocks_;
  return Hits(entry.blockBitmap, entry.blockBitmap + 1, group) ||
         Hits(entry.inodeBitmap, entry.inodeBitmap + 1, group) || Hits(entry.inodeTable, tableEnd, group);
}

}  // namespace ferrox
