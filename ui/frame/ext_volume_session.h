#pragma once

#include <optional>
#include <string>

#include "extfs/ext_volume.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"
#include "scans/undelete/lost_file_branch.h"
#include "ui/frame/volume_session.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

// The volume view's session over the EXT reader: one ExtVolume per view,
// opened from a partition, a scanned partition or a logical volume.
//
// FindRecord copies the record it finds and the physical volumes of a
// logical volume, so the open on the worker does not depend on the lists
// staying as they were (an image may be opened or closed in the disk view
// meanwhile).
class ExtVolumeSession final : public VolumeSession {
 public:
  void SetUtf8Names(int utf8Names) override;
  bool FindRecord(SourceLists& lists, const std::string& parentName, const std::string& nodeName,
                  bool logicalVolume) override;
  std::vector<std::string> SourcePaths() const override;
  void SetProgress(ProgressSink* sink) override;
  OpenResult Open() override;
  bool BuildOpenBranches(TreeListModel& tree, TreeListItem* root) override;
  bool RunScan(NodeOrigin origin) override;
  void BuildScanBranch(NodeOrigin origin, TreeListModel& tree, TreeListItem* root) override;
  const LostFileFindings* Findings() const override { return &findings_; }
  const JournalScanSummary* JournalSummary() const override { return journalRan_ ? &journal_ : nullptr; }
  const LostFile* LostFileOf(std::uint32_t slot) const override { return branch_.FindOf(lostFiles_, slot); }
  std::shared_ptr<const std::set<std::uint32_t>> ReusedFinds() const override { return branch_.reused; }
  ExtVolume* Volume() override { return &volume_; }

 private:
  bool RunMergedScan();

  ExtVolume volume_;
  // Emptied by every open, with the tree it describes.
  LostFileFindings findings_;
  // The last journal scan of this open: its folder paths, and the newest
  // copy of each inode that the deleted-inode scan fills cleared maps from.
  JournalScanSummary journal_;
  bool journalRan_ = false;
  // The last merged lost-file scan of this open and the branch made of it.
  LostFileSet lostFiles_;
  LostFileBranch branch_;
  std::optional<PartitionRecord> partition_;
  std::optional<LvmLogicalVolume> logicalVolume_;
  LogicalVolumeHolders holders_;
};

// Makes every new volume view use an ExtVolumeSession.
void InstallExtVolumeSessions();

}  // namespace ferrox
