#include "ui/frame/ext_volume_session.h"

#include "extfs/volume_open.h"
#include "present/volume_tree.h"
#include "present/journal_branch.h"
#include "scans/deleted_inode_scan.h"
#include "scans/journal_scan.h"
#include "scans/scan_roots.h"
#include "scans/scattered_file_scan.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

void ExtVolumeSession::SetUtf8Names(int utf8Names) { volume_.SetUtf8Names(utf8Names == 1); }

bool ExtVolumeSession::FindRecord(SourceLists& lists, const std::string& parentName, const std::string& nodeName,
                                  bool logicalVolume) {
  partition_.reset();
  logicalVolume_.reset();
  holders_ = LogicalVolumeHolders{};
  const NamedVolume found = FindVolumeByNames(lists, parentName, nodeName, logicalVolume);
  if (const auto* record = std::get_if<PartitionRecord*>(&found); record && *record) {
    partition_ = **record;
    return true;
  }
  if (const auto* record = std::get_if<LvmLogicalVolume*>(&found); record && *record) {
    logicalVolume_ = **record;
    holders_ = FindHolders(lists, **record);
    return true;
  }
  return false;
}

std::vector<std::string> ExtVolumeSession::SourcePaths() const {
  if (partition_) return {partition_->diskPath};
  if (logicalVolume_) return holders_.Paths();
  return {};
}

void ExtVolumeSession::SetProgress(ProgressSink* sink) { volume_.SetProgress(sink); }

// The reader's open entry points show "success" or "error" themselves (or
// nothing, for a source that cannot be opened and for a logical volume
// whose own message was shown), so the view adds nothing.
VolumeSession::OpenResult ExtVolumeSession::Open() {
  findings_.Clear();
  journal_ = JournalScanSummary{};
  journalRan_ = false;
  lostFiles_ = LostFileSet{};
  branch_ = LostFileBranch{};
  OpenExtVolume(volume_, ExtVolumeTarget{partition_ ? &*partition_ : nullptr,
                                         logicalVolume_ ? &*logicalVolume_ : nullptr, &holders_});
  return OpenResult::kReported;
}

bool ExtVolumeSession::BuildOpenBranches(TreeListModel& tree, TreeListItem* root) {
  if (volume_.roots().empty()) return false;
  for (std::uint32_t slot : volume_.roots()) InsertDirectoryBranch(volume_, slot, tree, root);
  return true;
}

bool ExtVolumeSession::RunScan(NodeOrigin origin) {
  switch (origin) {
    case kOriginDeletedInode:
      // After a journal scan, a find whose map the delete cleared takes it
      // from the newest copy of its inode there.
      findings_.journalFinds = journalRan_ ? journal_.newestFindOf : std::map<std::uint32_t, std::uint32_t>{};
      return ScanDeletedInodes(volume_, &findings_);
    case kOriginScattered: return ScanScatteredFiles(volume_, &findings_);
    case kOriginJournal:
      journalRan_ = ScanJournal(volume_, &journal_);
      return journalRan_;
    case kOriginLostFiles: return RunMergedScan();
    default: return false;
  }
}

bool ExtVolumeSession::RunMergedScan() {
  // The scans run as if alone: they start from what earlier runs left
  // (the kinds a scattered run overwrote are put back first), and what
  // they find is the session's afterwards.
  lostFiles_.findings = findings_;
  const std::vector<std::uint32_t> shown(volume_.roots().begin(), volume_.roots().end());
  GatherLostFiles(volume_, &lostFiles_);
  findings_ = lostFiles_.findings;
  if (lostFiles_.journalRan) {
    journal_ = lostFiles_.journal;
    journalRan_ = true;
  }
  // The scans' own roots stay unshown: their finds are in the one branch.
  RestoreRoots(volume_, shown);
  branch_ = LostFileBranch{};
  if (lostFiles_.stopped) {
    // Nothing was merged: no branch, not even an earlier one.
    if (const std::uint32_t earlier = volume_.nodes().Find(kLostFilesRootKey); earlier != kNoSlot)
      RemoveRoot(volume_, earlier);
    return false;
  }
  BuildLostFileBranch(volume_, lostFiles_, &branch_);
  return true;
}

void ExtVolumeSession::BuildScanBranch(NodeOrigin origin, TreeListModel& tree, TreeListItem* root) {
  if (origin == kOriginJournal) {
    InsertJournalBranch(volume_, tree, root);
    return;
  }
  InsertScanBranch(volume_, origin, tree, root);
}

void InstallExtVolumeSessions() {
  SetVolumeSessionFactory([] { return std::make_unique<ExtVolumeSession>(); });
}

}  // namespace ferrox
