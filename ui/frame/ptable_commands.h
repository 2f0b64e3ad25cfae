#pragma once

#include <string>
#include <vector>

#include "tools/ptable_rebuild.h"

namespace ferrox {

class CLeftTree;

inline constexpr char kChooseOperationText[] = "请选择分区操作类型！";
// The file dialogs of the backup and the restore.
inline constexpr char kBackupFileFilter[] = "Img files (*.img);;All files (*.*)";
inline constexpr char kBackupFileSuffix[] = "img";

// The partition-table command (32858) on the disk view's selection: a disk
// or image node, then CPartTableOperator and the chosen operation, all on
// the interface thread. Success notices are shown here; the tools show
// their own failures. After a restore or a rebuild the disk's node shows
// its partitions as they are walked now.
void RunPartTableCommand(CLeftTree& diskTree);

// What the rebuild dialog works on: the disk's partitions with their check
// states, the table they would give, and the dialog's two actions.
class RebuildSession {
 public:
  RebuildSession(CLeftTree& diskTree, std::string displayName);

  const std::string& displayName() const { return displayName_; }
  std::vector<RebuildEntry>& entries() { return entries_; }
  // The table the checked entries give now, and why there is none (empty
  // when there is).
  const RebuildPlan& plan() const { return plan_; }
  const std::string& refusal() const { return refusal_; }
  // Plans again after a check changed.
  void Replan();

  // "分区表备份": a backup of the disk, as the warning text asks.
  void Backup();
  // "保存": the warning, then the table is written; true when it was (the
  // dialog closes), false when refused, not confirmed or failed.
  bool Save();

 private:
  CLeftTree& diskTree_;
  std::string displayName_;
  std::vector<RebuildEntry> entries_;
  RebuildPlan plan_;
  std::string refusal_;
};

}  // namespace ferrox
