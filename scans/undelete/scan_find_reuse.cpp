/*
 * Tells which finds of the journal and deleted-inode scans have lost data blocks to other data,
 * keyed by node slot. Journal finds are counted here from block claims, while deleted-inode finds
 * reuse the counts their scan already made.
 */
#include "scans/undelete/scan_find_reuse.h"

#include "extfs/ext_volume.h"
#include "scans/block_usage.h"
#include "scans/scan_roots.h"
#include "scans/undelete/block_claims.h"

namespace ferrox {

std::map<std::uint32_t, FindReuse> JournalFindReuse(ExtVolume& volume, const JournalScanSummary& journal) {
  std::map<std::uint32_t, FindReuse> out;
  const InodeMap& map = volume.nodes();
  const std::uint32_t root = map.Find(kJournalRootKey);
  if (root == kNoSlot) return out;
  BlockUsage usage(volume);
  BlockClaims claims(volume, usage);
  // Two passes are needed: every find's claim is entered before the first count, so that a count
  // does not depend on the order of the finds.
  const std::vector<std::uint32_t> finds = map.Children(root);
  for (const std::uint32_t slot : finds) {
    const auto facts = journal.findFacts.find(slot);
    if (facts == journal.findFacts.end()) continue;
    claims.AddJournalClaim(map.At(slot), {map.At(slot).inodeNumber, facts->second.generation}, facts->second.sequence);
  }
  for (const std::uint32_t slot : finds) {
    const auto facts = journal.findFacts.find(slot);
    if (facts == journal.findFacts.end()) continue;
    const FileNode& node = map.At(slot);
    const BlockClaims::Count count =
        claims.CountReused(node, {node.inodeNumber, facts->second.generation}, facts->second.sequence, nullptr);
    // Undamaged finds are entered too, with a reused count of 0; the caller filters them.
    out[slot] = {count.total, count.reused, facts->second.mapShort};
  }
  return out;
}

std::map<std::uint32_t, FindReuse> ReusedScanFinds(ExtVolume& volume, const JournalScanSummary* journal,
                                                   const LostFileFindings* findings) {
  std::map<std::uint32_t, FindReuse> out;
  if (journal != nullptr) {
    for (const auto& [slot, reuse] : JournalFindReuse(volume, *journal))
      if (reuse.Damaged()) out[slot] = reuse;
  }
  const InodeMap& map = volume.nodes();
  const std::uint32_t root = map.Find(kInodeRootKey);
  if (findings != nullptr && root != kNoSlot) {
    for (const std::uint32_t slot : map.Children(root)) {
      const DeletedFindFacts* facts = findings->FactsOf(map.At(slot));
      // A find whose delete left no map has no blocks to compare and is left out, as is one with
      // nothing reused.
      if (facts != nullptr && !facts->noData && facts->blocksReused != 0) {
        out[slot] = {facts->dataBlocks, facts->blocksReused};
      }
    }
  }
  return out;
}

}  // namespace ferrox
