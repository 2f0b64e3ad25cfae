#include "ui/frame/scan_commands.h"

#include "extfs/file_node.h"
#include "present/scan_find_text.h"
#include "scans/journal_scan.h"
#include "scans/undelete/lost_file_branch.h"
#include "storage/notifier.h"
#include "ui/frame/disk_commands.h"
#include "ui/frame/operation_launcher.h"
#include "ui/frame/panes.h"
#include "ui/kit/dialog_host.h"

namespace ferrox {
namespace {

// The choices of CSearchNoFileDlg and the scans behind them.
struct LostFileScanChoice {
  int choice;
  std::string_view rootName;
  Operation operation;
  NodeOrigin origin;
};
constexpr LostFileScanChoice kChoices[] = {
    {0, "InodeRoot", Operation::kDeletedScan, kOriginDeletedInode},
    {1, "ScatteredRoot", Operation::kScatteredScan, kOriginScattered},
    {2, "JournalRoot", Operation::kJournalScan, kOriginJournal},
    {3, kLostFilesRootName, Operation::kUndeleteScan, kOriginLostFiles},
};

// The journal scan has nothing to read on a file system without a journal
// (an EXT2 volume, or a journal inode the tree build could not take).
constexpr std::string_view kNoJournalText = "此文件系统没有日志";

const LostFileScanChoice* ChoiceOf(int choice) {
  for (const auto& entry : kChoices)
    if (entry.choice == choice) return &entry;
  return nullptr;
}

// The first item named `name` from the root's second child onwards, in
// tree order (depth first), or null.
TreeListItem* FindEarlierBranch(TreeListModel& tree, std::string_view name) {
  TreeListItem* root = tree.GetRootItem();
  if (!root || tree.Children(root).size() < 2) return nullptr;
  std::vector<TreeListItem*> pending;
  const auto& tops = tree.Children(root);
  for (auto top = tops.rbegin(); top != tops.rend() - 1; ++top) pending.push_back(*top);
  while (!pending.empty()) {
    TreeListItem* item = pending.back();
    pending.pop_back();
    if (tree.GetItemText(item, 0) == name) return item;
    const auto& children = tree.Children(item);
    for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back(*child);
  }
  return nullptr;
}

}  // namespace

std::string_view LostFileScanRootName(int choice) {
  const LostFileScanChoice* entry = ChoiceOf(choice);
  return entry ? entry->rootName : std::string_view();
}

void RunLostFileScanCommand(CLeftTree& tree) {
  if (CRightList* list = tree.fileList()) list->Clear();
  const std::optional<int> choice = Dialogs().ChooseLostFileScan();
  if (!choice || *choice < 0) return;
  const LostFileScanChoice* entry = ChoiceOf(*choice);
  if (!entry) {
    ShowNotYetProvided();
    return;
  }
  if (TreeListItem* earlier = FindEarlierBranch(tree.items(), entry->rootName)) tree.DeleteBranch(earlier);
  LaunchLostFileScan(tree, *choice);
}

void LaunchLostFileScan(CLeftTree& tree, int choice) {
  const LostFileScanChoice* entry = ChoiceOf(choice);
  if (!entry) return;
  OperationLauncher& operations = tree.operations();
  if (!operations.MayLaunch(entry->operation)) return;
  VolumeSession* session = tree.volume();
  if (!session || !session->Volume()) return;
  if (entry->origin == kOriginJournal && !HasJournalNode(*session->Volume())) {
    Notify(kNoJournalText, "error");
    return;
  }
  session->SetProgress(&operations.Dialog(entry->operation).sink());
  const NodeOrigin origin = entry->origin;
  operations.Start(
      entry->operation, [session, origin](ProgressSink&) { session->RunScan(origin); },
      [&tree, session, origin] {
        TreeListModel& items = tree.items();
        if (TreeListItem* root = items.GetRootItem()) {
          session->BuildScanBranch(origin, items, root);
          items.Expand(root);
        }
        // A journal that could not be read, or finds cut short, are said;
        // an empty "JournalRoot" alone would not tell them apart. The
        // merged scan read the journal too.
        const bool readJournal = origin == kOriginJournal || origin == kOriginLostFiles;
        const JournalScanSummary* journal = readJournal ? session->JournalSummary() : nullptr;
        if (journal) {
          const std::string notice = JournalScanNotice(*journal);
          if (!notice.empty()) Notify(notice, "");
        }
      });
}

}  // namespace ferrox
