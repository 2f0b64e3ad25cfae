/*
 * Formats rebuild plans, the partitions they draw on and restore records as plain strings. Each
 * cell function returns its values in the order of the column function before it, so a column has
 * to be added or moved in both.
 */
#include "present/ptable_rows.h"

#include <cstdio>

namespace ferrox {

std::string RebuildRoleText(RebuildRole role) {
  switch (role) {
    case RebuildRole::kPrimary: return "主分区";
    case RebuildRole::kExtended: return "扩展分区";
    case RebuildRole::kLogical: return "逻辑分区";
  }
  return "";
}

std::string RebuildRoleKey(RebuildRole role) {
  switch (role) {
    case RebuildRole::kPrimary: return "primary";
    case RebuildRole::kExtended: return "extended";
    case RebuildRole::kLogical: return "logical";
  }
  return "";
}

std::string TypeByteText(std::uint8_t type) {
  // "0xFF" and its terminator need five of the eight bytes; a type of 5 is padded to "0x05".
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", type);
  return text;
}

std::vector<std::string> RebuildPlanColumns() {
  return {"表项", "类型", "名称", "起始扇区", "扇区数", "分区类型", "扩展引导记录"};
}

std::vector<std::string> RebuildPlanCells(const PlannedEntry& entry) {
  return {std::to_string(entry.slot),
          RebuildRoleText(entry.role),
          entry.name,
          std::to_string(entry.startSector),
          std::to_string(entry.sectorCount),
          TypeByteText(entry.typeByte),
          entry.role == RebuildRole::kLogical ? std::to_string(entry.ebrSector) : std::string()};
}

std::vector<std::string> RebuildEntryColumns() { return {"名称", "起始扇区", "扇区数", "分区类型", "来源", "表项"}; }

std::vector<std::string> RebuildEntryCells(const RebuildEntry& entry, const RebuildPlan& plan) {
  std::string origin;
  switch (entry.origin) {
    case RebuildOrigin::kTable: origin = "分区表"; break;
    case RebuildOrigin::kScanFind: origin = "扫描"; break;
    case RebuildOrigin::kRegion: origin = "区域"; break;
  }
  std::string slot;
  if (entry.checked) {
    // The match is by start sector alone, and the extended entry is passed over so its slot is not
    // shown for a partition. A logical one in slot 5 shows "5 逻辑分区"; without a match the cell
    // stays empty.
    for (const auto& planned : plan.entries) {
      if (planned.role != RebuildRole::kExtended && planned.startSector == entry.startSector) {
        slot = std::to_string(planned.slot) + " " + RebuildRoleText(planned.role);
        break;
      }
    }
  }
  return {entry.name, std::to_string(entry.startSector), std::to_string(entry.sectorCount),
          TypeByteText(entry.typeByte), origin, slot};
}

std::vector<std::string> RestoreRecordLines(const TableBackup& backup) {
  std::vector<std::string> lines;
  for (const std::uint64_t offset : backup.offsets) {
    // Integer division turns the byte offset into a record number: three times kTableRecordBytes
    // gives 3.
    lines.push_back(std::to_string(offset / kTableRecordBytes) + "\t" + std::to_string(offset));
  }
  return lines;
}

}  // namespace ferrox
