#pragma once

#include <string>
#include <vector>

#include "tools/ptable_rebuild.h"

namespace ferrox {

// Texts of the partition-table tools that both front ends show.

// Column titles and the cells of one entry of a rebuilt table: where it goes
// ("1".."4" in the MBR, "5".. in the chain), its role ("主分区",
// "扩展分区", "逻辑分区"), its name, start, sectors, type ("0x83") and, for a
// logical partition, its EBR's sector.
std::vector<std::string> RebuildPlanColumns();
std::vector<std::string> RebuildPlanCells(const PlannedEntry& entry);

// The rebuild dialog's list: one row per partition it may write, with its
// name, start, sectors, type, where it comes from ("分区表", "扫描", "区域")
// and the slot the current plan gives it (empty when unchecked or when the
// plan is refused).
std::vector<std::string> RebuildEntryColumns();
std::vector<std::string> RebuildEntryCells(const RebuildEntry& entry, const RebuildPlan& plan);

std::string RebuildRoleText(RebuildRole role);
// The role as one stable English word, for machine output.
std::string RebuildRoleKey(RebuildRole role);
std::string TypeByteText(std::uint8_t type);

// What a restore would write, one line per record: "sector<TAB>byte offset".
std::vector<std::string> RestoreRecordLines(const TableBackup& backup);

}  // namespace ferrox
