#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/device.h"
#include "storage/disk_source.h"
#include "storage/source_lists.h"
#include "tools/ptable_backup.h"
#include "tools/ptable_file.h"

namespace ferrox {

inline constexpr std::string_view kRebuildGptText = "GPT磁盘不能重建MBR分区表";
inline constexpr std::string_view kRebuildAppleText = "Apple分区图磁盘不能重建MBR分区表";
inline constexpr std::string_view kRebuildNothingText = "没有选择分区";
inline constexpr std::string_view kRebuildBeyondText = "分区超出MBR分区表或磁盘的范围";
inline constexpr std::string_view kRebuildOverlapText = "分区互相重叠";
inline constexpr std::string_view kRebuildNoEbrRoomText = "逻辑分区前没有存放扩展引导记录的空闲扇区";
inline constexpr std::string_view kRebuildDoneText = "重建成功";
inline constexpr std::string_view kRebuildFailedText = "重建失败";

// Where a partition of the rebuild's list comes from.
enum class RebuildOrigin { kTable, kScanFind, kRegion };

// One partition the rebuilt table may list.
struct RebuildEntry {
  std::string name;
  std::uint64_t startSector = 0;
  std::uint64_t sectorCount = 0;
  std::uint8_t typeByte = 0;  // the type the entry is written with
  RebuildOrigin origin = RebuildOrigin::kTable;
  bool checked = true;
};

// The disk's partitions as the rebuild offers them, in list order: table
// entries and the scan's finds checked, regions unchecked. A find is a
// Linux partition (0x83) of its file system's size; a region or an entry
// without a type is written as 0x83 too; the walk's exFAT code 5 is the
// NTFS/exFAT type 7 on disk.
std::vector<RebuildEntry> RebuildEntries(const DiskSource& disk);

enum class RebuildRole { kPrimary, kExtended, kLogical };

// One entry of the table to be written.
struct PlannedEntry {
  RebuildRole role = RebuildRole::kPrimary;
  int slot = 0;  // 1..4 in the MBR, 5.. for logical partitions in chain order
  std::string name;
  std::uint64_t startSector = 0;
  std::uint64_t sectorCount = 0;
  std::uint8_t typeByte = 0;
  std::uint64_t ebrSector = 0;  // a logical partition's EBR
};

struct SectorWrite {
  std::uint64_t sector = 0;
  TableRecord bytes{};
};

struct RebuildPlan {
  std::vector<PlannedEntry> entries;
  // EBRs in chain order, then sector 0.
  std::vector<SectorWrite> writes;
};

// Lays the checked entries out as an MBR table: up to four become
// primaries; with more, the first three by start are primaries and the
// rest logical partitions in one extended partition (0x0F) spanning them,
// each behind its EBR at the first 2048-aligned free sector of the gap
// before it, else at its start - 1. Sector 0 keeps its boot code and disk
// signature (and a primary keeps its boot flag where the old table had one
// at the same start). Empty when the plan is made, else the refusal: a GPT
// disk, an Apple-map disk (driver descriptor "ER" in sector 0), nothing
// checked, a partition at or beyond 2^32 sectors or past the
// disk's end, overlaps (sector 0 included), a logical partition without a
// free sector before it. Reads the device (sector 0, the GPT places) only.
std::string PlanRebuild(Device& device, const std::vector<RebuildEntry>& entries, RebuildPlan& plan);

// Plans, asks `confirm` (the warning, shown the plan), opens the disk's own path
// exclusively, writes the EBRs and then sector 0, each checked, flushes,
// reads them back and walks the disk again. A `physicalVolume` is refused
// ("不存在分区表"), and so is a disk an operation reads ("请等待当前操作完成!").
TableToolEnd RebuildPartitionTable(SourceLists& lists, DiskSource& disk, bool physicalVolume,
                                   const std::vector<RebuildEntry>& entries,
                                   const std::function<bool(const RebuildPlan&)>& confirm);

}  // namespace ferrox
