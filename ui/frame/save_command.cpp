/*
 * Turns a save command into a list of node slots and writes them with an Exporter on a worker.
 * RunSaveCommand does its checks, the collection of nodes and the question for the folder before
 * the launch, then hands the worker its own slots, folder and options, so the job never reads the
 * panes' checks or selection. NodesToSave collects through a SlotList, which keeps the order of
 * first sight and drops repeats. The worker sizes the bar with BytesUnder, exports slot by slot
 * until a stop is requested, and ends with ExportSummaryText.
 */
#include "ui/frame/save_command.h"

#include <cstring>
#include <memory>
#include <set>

#include "extfs/ext_volume.h"
#include "storage/notifier.h"
#include "ui/frame/operation_launcher.h"
#include "ui/frame/panes.h"

namespace ferrox {
namespace {

bool IsSavedFile(std::uint16_t kind) { return kind == kKindFile || kind == kKindDeletedFile; }
bool IsSavedFolder(std::uint16_t kind) { return kind == kKindDirectory || kind == kKindDeletedDirectory; }

constexpr std::string_view kNothingToSaveText = "没有选择要保存的文件";

// Bytes of the files under `nodes` (directories walked), so the progress
// bar can run over the whole save.
std::uint64_t BytesUnder(const ExtVolume& volume, const std::vector<std::uint32_t>& nodes) {
  const InodeMap& map = volume.nodes();
  std::uint64_t total = 0;
  // Slots still to visit. They are taken from the back, because a sum does not depend on the
  // order.
  std::vector<std::uint32_t> pending(nodes.begin(), nodes.end());
  // Bounded by the number of nodes, whatever links the tree may hold.
  std::size_t budget = map.nodeCount() + nodes.size();
  // With 10 nodes in the map and 2 starting slots, at most 12 slots are visited, so a folder that
  // links back to itself cannot hang the worker. The total then only scales the progress bar.
  while (!pending.empty() && budget-- > 0) {
    const std::uint32_t slot = pending.back();
    pending.pop_back();
    const FileNode* node = map.NodeAt(slot);
    // An unknown slot uses up one unit of the budget and adds no bytes.
    if (!node) continue;
    if (IsSavedFile(node->kind)) total += node->size;
    if (IsSavedFolder(node->kind))
      for (std::uint32_t child : map.Children(slot)) pending.push_back(child);
  }
  return total;
}

// Climbs from the item itself up to the top, so a checked ancestor at any height counts. A null
// item gives false.
bool CoveredByCheckedNode(const TreeListModel& tree, const TreeListItem* item) {
  for (; item; item = tree.GetParentItem(item))
    if (tree.GetCheck(item) == 1) return true;
  return false;
}

class SlotList {
 public:
  void Add(std::uint32_t slot) {
    // Lookup results may be passed in untested, since kNoSlot is dropped here. Adding 7, 3, 7
    // leaves 7, 3, because the second insert of 7 reports a repeat.
    if (slot != kNoSlot && seen_.insert(slot).second) slots_.push_back(slot);
  }
  // Empties slots_ but leaves seen_ filled, so call it once, after the last Add.
  std::vector<std::uint32_t> Take() { return std::move(slots_); }

 private:
  std::vector<std::uint32_t> slots_;
  std::set<std::uint32_t> seen_;
};

void AddCheckedTreeNodes(CLeftTree& tree, SlotList& out) {
  TreeListModel& items = tree.items();
  TreeListItem* root = items.GetRootItem();
  if (!root) return;
  // The root's own slot is never added. When the root is checked, its direct children are taken
  // whole instead.
  const bool rootChecked = items.GetCheck(root) == 1;
  // Depth first in tree order; a checked node is taken whole.
  std::vector<TreeListItem*> pending;
  const auto& top = items.Children(root);
  // Pushed in reverse because the stack pops from the back: children A, B go in as B, A and A
  // comes out first.
  for (auto it = top.rbegin(); it != top.rend(); ++it) pending.push_back(*it);
  while (!pending.empty()) {
    TreeListItem* item = pending.back();
    pending.pop_back();
    if (rootChecked || items.GetCheck(item) == 1) {
      out.Add(tree.NodeSlot(item));
      continue;
    }
    const auto& children = items.Children(item);
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(*it);
  }
}

void AddCheckedRows(CRightList& list, SlotList& out) {
  TreeListModel& rows = list.items();
  // Rows have no parent item, so they are asked for with null.
  for (TreeListItem* row : rows.Children(nullptr))
    if (rows.GetCheck(row) == 1) out.Add(list.RowSlot(row));
}

}  // namespace

std::vector<std::uint32_t> NodesToSave(CLeftTree& tree, SaveSource source) {
  SlotList nodes;
  CRightList* list = tree.fileList();
  switch (source) {
    case SaveSource::kTreeSelected: {
      TreeListItem* selected = tree.items().GetSelectedItem();
      // The root has no parent item, so selecting it gives an empty list and the command reports
      // that nothing was chosen.
      if (selected && tree.items().GetParentItem(selected)) nodes.Add(tree.NodeSlot(selected));
      break;
    }
    case SaveSource::kTreeChecked:
      AddCheckedTreeNodes(tree, nodes);
      // SlotList only catches equal slots, not a file inside a folder that is taken whole. Without
      // this test such a row would be exported a second time.
      if (list && !CoveredByCheckedNode(tree.items(), tree.lastClicked())) AddCheckedRows(*list, nodes);
      break;
    case SaveSource::kListSelected:
      if (list) nodes.Add(list->RowSlot(list->items().GetSelectedItem()));
      break;
    case SaveSource::kListChecked:
      if (list) AddCheckedRows(*list, nodes);
      break;
  }
  return nodes.Take();
}

std::string ExportSummaryText(const ExportTotals& totals, bool stopped, int outputFullError,
                              const std::vector<CutFile>& cuts) {
  std::string text;
  // A full output takes precedence over the stop flag, so the text gives the system's reason even
  // if both are set.
  if (outputFullError != 0) {
    text = std::string("输出磁盘已满（") + std::strerror(outputFullError) + "），保存已停止：";
  } else {
    text = stopped ? "已停止：" : "完成：";
  }
  text += "写入 " + std::to_string(totals.files) + " 个文件，共 " + std::to_string(totals.bytes) + " 字节";
  text += "；失败 " + std::to_string(totals.failed) + " 个";
  // The incomplete files are part of the failed count, hence the brackets. Zero counts here and
  // below add no text.
  if (totals.incomplete != 0) text += "（其中 " + std::to_string(totals.incomplete) + " 个无法完整读取）";
  if (totals.leftOut != 0) text += "；" + std::to_string(totals.leftOut) + "个文件的数据块已被其他文件占用，未保存";
  for (const CutFile& cut : cuts) {
    text += "；" + cut.path + " 未写完（已写 " + std::to_string(cut.written) + " / " + std::to_string(cut.size) + " 字节）";
  }
  return text;
}

void RunSaveCommand(CLeftTree& tree, SaveSource source) {
  const bool selected = source == SaveSource::kTreeSelected || source == SaveSource::kListSelected;
  // The tree and list forms of a save share one operation, and with it one progress dialog.
  const Operation operation = selected ? Operation::kSaveSelected : Operation::kSaveChecked;
  OperationLauncher& operations = tree.operations();
  if (!operations.MayLaunch(operation)) return;
  ExtVolume* volume = tree.IdleVolume();
  // A missing volume takes the same path as an empty choice and ends in the same message.
  std::vector<std::uint32_t> nodes = volume ? NodesToSave(tree, source) : std::vector<std::uint32_t>{};
  if (nodes.empty()) {
    Notify(kNothingToSaveText, "error");
    return;
  }
  const std::shared_ptr<ExportFolder> folder = OperationLauncher::AskExportFolder();
  // Nothing has been started or attached to the volume yet, so leaving here needs no undoing.
  if (!folder) return;
  // Finds of the lost-file branch whose blocks hold other data now are
  // listed but never written as recovered files.
  ExportOptions options;
  options.leaveOut = tree.volume() ? tree.volume()->ReusedFinds() : nullptr;
  volume->SetProgress(&operations.Dialog(operation).sink());
  // The folder is kept alive by the captured shared_ptr, but the volume is a plain pointer and
  // must outlive the job.
  operations.Start(operation, [volume, nodes = std::move(nodes), folder, options](ProgressSink& sink) {
    SilentExportListener listener;
    Exporter exporter(*volume, &listener);
    exporter.set_options(options);
    // One bar over the bytes of the whole save: a step per hundredth.
    volume->RestartByteSteps(std::max<std::uint64_t>(BytesUnder(*volume, nodes) / 100, 1));
    // The range matches the hundredths set above: 250000 bytes give a step every 2500 bytes, while
    // a 50-byte save divides to 0 and is raised to 1.
    sink.Begin(100, 1);
    for (std::uint32_t slot : nodes) {
      if (exporter.StopRequested()) break;
      exporter.ExportEntry(slot, *folder);
    }
    exporter.NotifyReadFailures();
    const int full = exporter.OutputFullError();
    // The cuts are gathered by the listener during the exports, so the summary has to come after
    // the loop.
    Notify(ExportSummaryText(exporter.totals(), full == 0 && sink.StopRequested(), full, listener.cuts), "");
  });
}

}  // namespace ferrox
