#pragma once

// Shared state and steps of the partition-table walk (WalkSource). Only the
// walk's own files include this.

#include <cstdint>
#include <span>
#include <string>

#include "storage/device.h"
#include "storage/disk_source.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"
#include "storage/source_lists.h"

namespace ferrox {

struct WalkContext {
  // Receives the physical volumes found in partitions.
  SourceLists& lists;
  Device& device;
  DiskSource& source;
  const std::string& path;
  // Numbers the "Partition%d" records of MBR, EBR and GPT entries.
  int partitionCounter = 0;
  // Metadata text the LVM2 labels of this source may still have parsed
  // (the source's size at the start; see ProbeLvmLabel).
  std::uint64_t lvmTextBudget = 0;

  PartitionRecord NewRecord() const;
  // "Partition%d" with the current counter, which then advances.
  std::string TakePartitionName();
};

// One 16-byte entry of an MBR or EBR.
struct TableEntry {
  std::uint8_t type = 0;
  std::uint32_t firstSector = 0;
  std::uint32_t sectorCount = 0;
};
TableEntry TableEntryAt(std::span<const std::uint8_t> sector, int index);

// 0x85 is the Linux extended type; its EBR chain has the same layout.
inline bool IsExtendedType(std::uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }
inline bool IsLinuxType(std::uint8_t type) { return type == 0x83 || type == 0x88 || type == 0x8E; }

// The fixed description of a partition type, or nullptr when the type has
// none and its label is read from the volume.
const char* FixedTypeLabel(std::uint8_t type);

// Linux handler: a "Partition%d" record labelled "Linux", named by the EXT
// probe; a physical volume found in it is appended to lists.physicalVolumes.
PartitionRecord MakeLinuxRecord(WalkContext& context, std::uint64_t startSector, std::uint64_t sectorCount,
                                std::uint8_t type, std::uint8_t entryKind);
// The physical-volume part of the Linux handler: true (and the record marked
// as a physical volume, the volume appended) when the area carries a label.
bool TakePhysicalVolume(WalkContext& context, PartitionRecord& record);

void AddLinuxPartition(WalkContext& context, std::uint64_t startSector, std::uint64_t sectorCount, std::uint8_t type);
// fsName and typeText by HFS kind (1..4; anything else is an Apple
// partition without a recognised signature).
void NameHfsKind(PartitionRecord& record, int kind);
void AddHfsPartition(WalkContext& context, std::uint64_t startSector, std::uint64_t sectorCount);
void AddGenericPartition(WalkContext& context, std::uint64_t startSector, std::uint64_t sectorCount, std::uint8_t type,
                         std::uint8_t entryKind, bool testExfat);

// The walkers of the individual table formats. `firstSectors` is the
// 2,048 bytes read from the start of the source.
void WalkMbr(WalkContext& context, std::span<const std::uint8_t> mbr);
void WalkGpt(WalkContext& context, std::uint64_t headerSector);
void WalkAppleMap(WalkContext& context, std::span<const std::uint8_t> firstSectors);

// Bounds of the walk (the formats themselves set none that hold on a
// damaged disk).
inline constexpr int kMaxEbrLinks = 128;
inline constexpr std::uint32_t kMaxGptEntries = 128;
inline constexpr std::uint32_t kMaxGptEntrySize = 4096;
inline constexpr std::uint32_t kMaxAppleMapEntries = 4096;

}  // namespace ferrox
