/*
 * Computes a new MBR, with a chain of EBRs when more than four partitions are chosen, and puts it
 * on the disk. RebuildEntries supplies the candidate list, PlanRebuild turns the checked
 * candidates into finished sector images without writing, and RebuildPartitionTable carries those
 * images to the device. Planning happens twice: once on a reading handle, for the plan shown to
 * the user, and again on the exclusive writing handle, whose images are the ones written. Writes,
 * flush and read-back come in that order, and the disk is walked again whether or not they
 * succeeded.
 */
#include "tools/ptable_rebuild.h"

#include <algorithm>

#include "storage/byte_reader.h"
#include "storage/notifier.h"
#include "tools/disk_rewalk.h"
#include "tools/image_target.h"
#include "tools/table_sectors.h"
#include "volumes/image_sources.h"

namespace ferrox {
namespace {

constexpr std::uint64_t kSector = 512;
// An entry holds start and count in 32-bit fields, so a partition has to end at or below sector
// 2^32.
constexpr std::uint64_t kMbrLimit = std::uint64_t{1} << 32;
constexpr std::uint64_t kAlignment = 2048;
constexpr std::uint8_t kExtendedType = 0x0F;
constexpr std::uint8_t kLinkType = 0x05;
constexpr std::uint8_t kLinuxType = 0x83;
constexpr std::uint32_t kHeads = 255;
constexpr std::uint32_t kSectorsPerTrack = 63;

// Shows the message and hands back the end, so an exit can be one return statement; refusals pass
// kRefused in place of the default.
TableToolEnd Fail(std::string_view text, TableToolEnd end = TableToolEnd::kFailed) {
  Notify(text, kTableErrorCaption, MessageButtons::kOk, MessageIcon::kError);
  return end;
}

void PutLe32(TableRecord& sector, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) sector[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The CHS triple of an LBA on the usual 255 x 63 geometry, or the
// "beyond CHS" value 1023/254/63 past its reach.
void PutChs(TableRecord& sector, std::size_t at, std::uint64_t lba) {
  // LBA 2048 gives cylinder 0, head 32 (2048 / 63) and sector 33 (2048 % 63 + 1, as CHS sectors
  // count from 1).
  std::uint64_t cylinder = lba / (kHeads * kSectorsPerTrack);
  std::uint64_t head = (lba / kSectorsPerTrack) % kHeads;
  std::uint64_t sectorInTrack = lba % kSectorsPerTrack + 1;
  if (cylinder > 1023) {
    cylinder = 1023;
    head = 254;
    sectorInTrack = 63;
  }
  sector[at] = static_cast<std::uint8_t>(head);
  // The sector number needs six bits; bits 8 and 9 of the cylinder share its byte as the top two.
  // The capped value 1023/254/63 therefore becomes FE FF FF.
  sector[at + 1] = static_cast<std::uint8_t>(sectorInTrack | ((cylinder >> 2) & 0xC0));
  sector[at + 2] = static_cast<std::uint8_t>(cylinder & 0xFF);
}

// Entry `index` of a table sector at `tableSector`: start and count are
// written relative to `base` (0 in the MBR, the EBR or the extended base
// in a chain); the CHS fields hold the absolute places.
void PutEntry(TableRecord& sector, int index, std::uint8_t type, std::uint64_t start, std::uint64_t count,
              std::uint64_t base, std::uint8_t flag = 0) {
  // Four 16-byte entries start at byte 446; index 3 lies at 494 and ends at 510, where the
  // signature begins.
  const std::size_t at = 446 + 16 * static_cast<std::size_t>(index);
  sector[at] = flag;
  PutChs(sector, at + 1, start);
  sector[at + 4] = type;
  // The last sector is inclusive, so `count` must be at least 1; PlanRebuild turns away empty
  // partitions before it gets here.
  PutChs(sector, at + 5, start + count - 1);
  // Neither cast loses bits: PlanRebuild keeps start + count within 2^32 and start at 1 or more,
  // so both values stay below 2^32.
  PutLe32(sector, at + 8, static_cast<std::uint32_t>(start - base));
  PutLe32(sector, at + 12, static_cast<std::uint32_t>(count));
}

void Sign(TableRecord& sector) {
  sector[510] = 0x55;
  sector[511] = 0xAA;
}

// A value already on the boundary stays: 2048 gives 2048, 2049 gives 4096.
std::uint64_t AlignUp(std::uint64_t value) { return (value + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

std::vector<RebuildEntry> RebuildEntries(const DiskSource& disk) {
  std::vector<RebuildEntry> entries;
  for (const auto& partition : disk.partitions) {
    RebuildEntry entry;
    entry.name = partition.name;
    entry.startSector = partition.startSector;
    entry.sectorCount = partition.sectorCount;
    // The scan mark is tested before the name, so a find stays a find whatever it is called.
    if (partition.foundByScan != 0) {
      entry.origin = RebuildOrigin::kScanFind;
    } else if (partition.name.starts_with("Region ")) {
      entry.origin = RebuildOrigin::kRegion;
      entry.checked = false;
    }
    entry.typeByte = partition.typeByte;
    if (entry.origin != RebuildOrigin::kTable || entry.typeByte == 0) entry.typeByte = kLinuxType;
    // In an MBR, 0x05 marks an extended partition, so a data partition written with it would be
    // read as a container of further tables.
    if (entry.typeByte == 0x05) entry.typeByte = 0x07;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// `plan` is meaningful only when the returned text is empty: a refusal for want of an EBR sector
// comes after the primaries have been added to it.
std::string PlanRebuild(Device& device, const std::vector<RebuildEntry>& entries, RebuildPlan& plan) {
  plan = RebuildPlan{};
  if (DiskHasGpt(device)) return std::string(kRebuildGptText);
  TableRecord mbr{};
  if (device.ReadAt(0, mbr.data(), mbr.size()) != mbr.size()) return std::string(kRebuildFailedText);
  // An Apple map's driver descriptor and block-sized entries are no MBR's.
  if (mbr[0] == 'E' && mbr[1] == 'R') return std::string(kRebuildAppleText);
  std::vector<RebuildEntry> chosen;
  for (const auto& entry : entries) {
    if (entry.checked) chosen.push_back(entry);
  }
  if (chosen.empty()) return std::string(kRebuildNothingText);
  // With the entries in start order, comparing each one with the end of its predecessor is enough
  // to find any overlap.
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const RebuildEntry& a, const RebuildEntry& b) { return a.startSector < b.startSector; });
  const std::uint64_t diskSectors = device.Size() / kSector;
  std::uint64_t usedEnd = 1;  // sector 0 is the MBR
  for (const auto& entry : chosen) {
    // The order of the tests matters: each subtraction is reached only once the value subtracted
    // is known to be no larger, so nothing wraps, and the sum that sets `usedEnd` cannot overflow.
    if (entry.sectorCount == 0 || entry.startSector >= kMbrLimit || entry.sectorCount > kMbrLimit - entry.startSector ||
        entry.sectorCount > diskSectors || entry.startSector > diskSectors - entry.sectorCount) {
      return std::string(kRebuildBeyondText);
    }
    // Touching partitions pass: after one of 2048 sectors at 2048, a start of 4096 is accepted and
    // 4095 refused. A start of 0 fails here too, against the initial end of 1.
    if (entry.startSector < usedEnd) return std::string(kRebuildOverlapText);
    usedEnd = entry.startSector + entry.sectorCount;
  }

  // The copy must be taken before the entries are cleared, as oldFlag looks up the old starts and
  // flags in it.
  const TableRecord oldMbr = mbr;
  std::fill(mbr.begin() + 446, mbr.begin() + 510, std::uint8_t{0});
  Sign(mbr);
  // A boot flag of the old table stays with the partition at its start.
  const auto oldFlag = [&](std::uint64_t start) -> std::uint8_t {
    // Without the signature the old bytes do not count as a table, and no flag is carried over.
    if (oldMbr[510] != 0x55 || oldMbr[511] != 0xAA) return 0;
    const ByteReader view(oldMbr.data(), oldMbr.size());
    for (int i = 0; i < 4; ++i) {
      const std::uint64_t at = 446 + 16 * static_cast<std::uint64_t>(i);
      if (view.U8(at + 4) != 0 && view.Le32(at + 8) == start && view.U8(at) == 0x80) return 0x80;
    }
    return 0;
  };

  // Four partitions fill all four slots; a fifth moves the fourth out as well, since slot 4 then
  // holds the extended partition: 5 chosen give 3 primaries and 2 logicals.
  const std::size_t primaries = chosen.size() <= 4 ? chosen.size() : 3;
  for (std::size_t i = 0; i < primaries; ++i) {
    const auto& entry = chosen[i];
    PutEntry(mbr, static_cast<int>(i), entry.typeByte, entry.startSector, entry.sectorCount, 0,
             oldFlag(entry.startSector));
    plan.entries.push_back(PlannedEntry{RebuildRole::kPrimary, static_cast<int>(i + 1), entry.name, entry.startSector,
                                        entry.sectorCount, entry.typeByte, 0});
  }
  if (chosen.size() > primaries) {
    std::vector<PlannedEntry> logicals;
    std::uint64_t freeFrom = chosen[primaries - 1].startSector + chosen[primaries - 1].sectorCount;
    for (std::size_t i = primaries; i < chosen.size(); ++i) {
      const auto& entry = chosen[i];
      // Overlaps are already excluded, so this catches a partition that touches the one before it
      // and leaves no sector for the EBR.
      if (freeFrom >= entry.startSector) return std::string(kRebuildNoEbrRoomText);
      const std::uint64_t aligned = AlignUp(freeFrom);
      // With `freeFrom` 6000 the aligned place is 6144: a partition at 8192 gets its EBR there,
      // while one at 6100 gets it at 6099. That fallback is still free, because `freeFrom` is
      // below the start.
      const std::uint64_t ebr = aligned < entry.startSector ? aligned : entry.startSector - 1;
      logicals.push_back(PlannedEntry{RebuildRole::kLogical, static_cast<int>(5 + (i - primaries)), entry.name,
                                      entry.startSector, entry.sectorCount, entry.typeByte, ebr});
      freeFrom = entry.startSector + entry.sectorCount;
    }
    // The extended partition starts at the first EBR, not at the first logical partition, because
    // a reader looks for the first EBR at that start.
    const std::uint64_t base = logicals.front().ebrSector;
    const std::uint64_t end = logicals.back().startSector + logicals.back().sectorCount;
    PutEntry(mbr, 3, kExtendedType, base, end - base, 0);
    plan.entries.push_back(PlannedEntry{RebuildRole::kExtended, 4, "", base, end - base, kExtendedType, 0});
    for (std::size_t i = 0; i < logicals.size(); ++i) {
      const auto& logical = logicals[i];
      SectorWrite write;
      write.sector = logical.ebrSector;
      // The two entries of an EBR use different bases: the logical partition counts from its own
      // EBR, the link from the extended partition's start. With base 6144, a first logical at 8192
      // is stored as 2048, and a next EBR at 20480 as 14336.
      PutEntry(write.bytes, 0, logical.typeByte, logical.startSector, logical.sectorCount, logical.ebrSector);
      // The last EBR gets no link; its zeroed second entry ends the chain.
      if (i + 1 < logicals.size()) {
        const auto& next = logicals[i + 1];
        const std::uint64_t nextEnd = next.startSector + next.sectorCount;
        PutEntry(write.bytes, 1, kLinkType, next.ebrSector, nextEnd - next.ebrSector, base);
      }
      Sign(write.bytes);
      plan.writes.push_back(write);
      plan.entries.push_back(logical);
    }
  }
  // Sector 0 goes last because the writer stops at the first failure: a failed EBR write leaves
  // the old MBR in place.
  plan.writes.push_back(SectorWrite{0, mbr});
  return {};
}

TableToolEnd RebuildPartitionTable(SourceLists& lists, DiskSource& disk, bool physicalVolume,
                                   const std::vector<RebuildEntry>& entries,
                                   const std::function<bool(const RebuildPlan&)>& confirm) {
  if (physicalVolume) return Fail(kNoPartitionTableText, TableToolEnd::kRefused);
  if (lists.InUse(disk.path)) return Fail(kSourceInUseText, TableToolEnd::kRefused);
  RebuildPlan plan;
  {
    // The block ends the reader's life before the user is asked and before the exclusive open
    // below.
    const auto reader = OpenDevice(disk.path);
    if (!reader) return Fail(kRebuildFailedText);
    const std::string refusal = PlanRebuild(*reader, entries, plan);
    if (!refusal.empty()) return Fail(refusal, TableToolEnd::kRefused);
  }
  // A missing `confirm` counts as a no.
  if (!confirm || !confirm(plan)) return TableToolEnd::kNotConfirmed;
  bool busy = false;
  auto target = OpenDiskTarget(disk.path, busy);
  if (!target) return Fail(busy ? kTargetBusyText : kRebuildFailedText);
  // The disk may have changed between the plan and the open: plan again on
  // the handle that writes.
  RebuildPlan checked;
  // Once accepted, this plan has the layout the user saw, since the layout comes from `entries`
  // alone; the device supplies the boot code, the old flags and the size limit.
  if (!PlanRebuild(*target, entries, checked).empty()) return Fail(kRebuildFailedText);
  bool ok = true;
  for (const auto& write : checked.writes) {
    ok = ok && target->WriteAt(write.sector * kSector, write.bytes.data(), kSector) == kSector;
  }
  // Flush stands first in the expression so that it runs even after a failed write.
  ok = target->Flush() && ok;
  for (const auto& write : checked.writes) {
    if (!ok) break;
    TableRecord back{};
    ok = target->ReadAt(write.sector * kSector, back.data(), back.size()) == back.size() && back == write.bytes;
  }
  // The exclusive handle is given up before the kernel is asked to read the table again.
  target.reset();
  RereadKernelPartitions(disk.path);
  // This also runs after a failure, as some sectors may have been written by then and the
  // partition list has to follow what is on the disk.
  RewalkDisk(lists, disk);
  if (!ok) return Fail(kRebuildFailedText);
  return TableToolEnd::kDone;
}

}  // namespace ferrox
