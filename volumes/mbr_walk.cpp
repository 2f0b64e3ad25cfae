// MBR primaries, then the extended partitions and their EBR chains.
#include <set>
#include <vector>

#include "storage/byte_reader.h"
#include "volumes/probe_reads.h"
#include "volumes/walk_context.h"

namespace ferrox {
namespace {

bool IsUsed(const TableEntry& entry) { return entry.type != 0 && entry.sectorCount != 0; }

bool HasBootSignature(std::span<const std::uint8_t> sector) {
  const ByteReader view(sector);
  return view.U8(510) == 0x55 && view.U8(511) == 0xAA;
}

// One chain of EBRs behind an extended partition. Links are relative to the
// extended base; a chain on a damaged disk can point back into itself, so
// every EBR is visited at most once and a chain has at most kMaxEbrLinks.
struct EbrChain {
  std::uint64_t base = 0;
  std::set<std::uint64_t> visited;
  int links = 0;
};

// The next EBR at base + offset, or false when the chain must end here.
bool EnterEbr(EbrChain& chain, std::uint64_t offset, std::uint64_t& ebrSector) {
  if (chain.links >= kMaxEbrLinks) return false;
  ebrSector = chain.base + offset;  // 64-bit sum of two 32-bit values
  if (!chain.visited.insert(ebrSector).second) return false;
  ++chain.links;
  return true;
}

void FollowEbr(WalkContext& context, EbrChain& chain, std::uint64_t offset);

// The four entries of the EBR at `ebrSector`. Logical partitions of an EBR
// reached through a link (`deep`) are found deeper in the chain than those
// of the first EBR, which changes how they are recorded.
void WalkEbrEntries(WalkContext& context, EbrChain& chain, std::span<const std::uint8_t> ebr, std::uint64_t ebrSector,
                    bool deep) {
  for (int i = 0; i < 4; ++i) {
    const TableEntry entry = TableEntryAt(ebr, i);
    if (!IsUsed(entry)) continue;
    const std::uint64_t start = ebrSector + entry.firstSector;
    if (IsExtendedType(entry.type)) {
      FollowEbr(context, chain, entry.firstSector);
    } else if (IsLinuxType(entry.type) && deep) {
      // Deep in a chain, a Linux entry with nothing recognisable in it is
      // left out, though it keeps its number.
      PartitionRecord record = MakeLinuxRecord(context, start, entry.sectorCount, entry.type, 2);
      if (!record.fsName.empty()) context.source.partitions.push_back(std::move(record));
    } else if (IsLinuxType(entry.type)) {
      AddLinuxPartition(context, start, entry.sectorCount, entry.type);
    } else if (entry.type == 0xAF) {
      AddHfsPartition(context, start, entry.sectorCount);
    } else {
      AddGenericPartition(context, start, entry.sectorCount, entry.type, 2, !deep);
    }
  }
}

// An EBR reached through a link.
void FollowEbr(WalkContext& context, EbrChain& chain, std::uint64_t offset) {
  std::uint64_t ebrSector = 0;
  if (!EnterEbr(chain, offset, ebrSector)) return;
  const auto ebr = ReadSectorBytes(context.device, ebrSector, 512);
  if (!HasBootSignature(ebr)) return;
  WalkEbrEntries(context, chain, ebr, ebrSector, /*deep=*/true);
}

void WalkExtendedPartition(WalkContext& context, std::uint64_t base) {
  EbrChain chain;
  chain.base = base;
  chain.visited.insert(base);
  // The first EBR's signature is not required.
  const auto ebr = ReadSectorBytes(context.device, base, 512);
  WalkEbrEntries(context, chain, ebr, base, /*deep=*/false);
}

}  // namespace

void WalkMbr(WalkContext& context, std::span<const std::uint8_t> mbr) {
  for (int i = 0; i < 4; ++i) {
    const TableEntry entry = TableEntryAt(mbr, i);
    if (!IsUsed(entry) || IsExtendedType(entry.type)) continue;
    if (entry.type == 0xEE) {
      WalkGpt(context, entry.firstSector);
    } else if (IsLinuxType(entry.type)) {
      AddLinuxPartition(context, entry.firstSector, entry.sectorCount, entry.type);
    } else if (entry.type == 0xAF) {
      AddHfsPartition(context, entry.firstSector, entry.sectorCount);
    } else {
      AddGenericPartition(context, entry.firstSector, entry.sectorCount, entry.type, 1, true);
    }
  }
  for (int i = 0; i < 4; ++i) {
    const TableEntry entry = TableEntryAt(mbr, i);
    if (IsExtendedType(entry.type) && entry.sectorCount != 0) WalkExtendedPartition(context, entry.firstSector);
  }
}

}  // namespace ferrox
