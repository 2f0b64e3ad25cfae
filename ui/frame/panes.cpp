/*
 * Builds both halves of a view: a tree on the left, and on the right a list, which the disk view
 * stacks with a picture. A click in the disk tree shows rows of facts; a click in a volume tree
 * finds the item's node in the ExtVolume and pages that directory's children into the list.
 * Context menus lead to commands, and long work goes through the tree's operation launcher. Items
 * carry node references that are resolved to slots when needed. While an operation works on the
 * volume its nodes must not be read, so listing, paging and statistics pause until it ends.
 */
#include "ui/frame/panes.h"

#include <QApplication>
#include <QHeaderView>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "present/command_ids.h"
#include "present/context_menus.h"
#include "present/file_list_rows.h"
#include "present/information_rows.h"
#include "present/scan_find_text.h"
#include "present/statistics_text.h"
#include "present/volume_tree.h"
#include "storage/notifier.h"
#include "ui/frame/disk_commands.h"
#include "ui/frame/imaging_commands.h"
#include "ui/frame/save_command.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/partition_scan_command.h"
#include "ui/kit/dialog_host.h"
#include "volumes/ext_open_rule.h"

namespace ferrox {
namespace {

// The size test must come first: with a tail longer than the text the unsigned subtraction would
// wrap around.
bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// 1 when every row of the list is checked, 2 when some are, else 0.
int CheckStateOfRows(const TreeListModel& list) {
  // With three rows, three checked give 1, two give 2 and none gives 0. An empty list gives 0, not
  // 1, although its two counts are equal.
  std::size_t checked = 0;
  const auto& rows = list.Children(nullptr);
  for (const TreeListItem* row : rows)
    if (list.GetCheck(row) == 1) ++checked;
  if (!rows.empty() && checked == rows.size()) return 1;
  return checked > 0 ? 2 : 0;
}

}  // namespace

std::vector<QIcon> TreeImageList() {
  QStyle* style = QApplication::style();
  // An icon's position is the image number that tree items refer to, so the order is fixed.
  // Positions not assigned below keep the drive icon.
  std::vector<QIcon> icons(14, style->standardIcon(QStyle::SP_DriveHDIcon));
  icons[0] = style->standardIcon(QStyle::SP_DirIcon);  // directory
  icons[1] = style->standardIcon(QStyle::SP_DriveHDIcon);
  icons[2] = style->standardIcon(QStyle::SP_FileIcon);
  icons[3] = style->standardIcon(QStyle::SP_DriveNetIcon);
  icons[4] = style->standardIcon(QStyle::SP_DirLinkIcon);
  icons[kDeletedDirectoryIcon] = style->standardIcon(QStyle::SP_TrashIcon);
  icons[13] = style->standardIcon(QStyle::SP_DriveCDIcon);
  return icons;
}

// ---- CLeftTree -------------------------------------------------------------

CLeftTree::CLeftTree(CMainFrame& frame, ViewKind kind, QWidget* parent)
    : TreeListView(parent), frame_(frame), kind_(kind), operations_(this) {
  SetImageList(TreeImageList());
  // The disk view gets deviceTree_ and no volume session, a volume view the reverse. Later code
  // tests these pointers to tell which commands apply.
  if (kind_ == ViewKind::kDisk) {
    deviceTree_ = std::make_unique<DeviceTree>(items(), frame_.lists());
    deviceTree_->CreateColumns();
    deviceTree_->PopulateDeviceTree();
    expandAll();
  } else {
    CreateVolumeTreeColumns(items());
    SetCheckBoxes(true);
    volume_ = CreateVolumeSession();
    // Every operation on the volume holds a lease on the sources it reads,
    // so the disk view refuses to close them meanwhile.
    operations_.SetVolumeLease(
        [this] { return volume_ ? frame_.lists().Lease(volume_->SourcePaths()) : SourceLease(); });
  }
  connect(this, &TreeListView::Clicked, this, &CLeftTree::OnClick);
  connect(this, &TreeListView::DoubleClicked, this, &CLeftTree::OnDoubleClick);
  connect(this, &TreeListView::RightClicked, this, &CLeftTree::OnRightClick);
}

CLeftTree::~CLeftTree() = default;

void CLeftTree::OnClick(TreeListItem* selected) {
  // CRightList::OnRowCheckChanged takes this item as the directory whose rows the list shows, so
  // it must follow each click and be cleared before the item is deleted.
  lastClicked_ = selected;
  if (kind_ == ViewKind::kDisk) {
    ShowFacts(selected);
    return;
  }
  ListDirectory(selected);
}

CRightList* CLeftTree::fileList() const { return rightPane_ ? &rightPane_->list() : nullptr; }

// Resolves an item to its present slot from origin, inode number, name and the slot remembered in
// its reference. Gives kNoSlot without an open volume or a reference. It does not test the busy
// counters; that is left to the caller.
std::uint32_t CLeftTree::NodeSlot(const TreeListItem* item) {
  ExtVolume* volume = volume_ ? volume_->Volume() : nullptr;
  const VolumeNodeRef* ref = items().GetNodeRef(item);
  if (!volume || !ref) return kNoSlot;
  return volume->FindNodeSlot(ref->origin, ref->inodeNumber, items().GetItemText(item, 0), ref->slot);
}

// Null without a session, while a volume operation runs, or when the session has no volume.
// Launches happen on the interface thread, so the pointer is good for the current step there; code
// that keeps it longer must test the counters again, as CRightList::LoadNextPage does.
ExtVolume* CLeftTree::IdleVolume() {
  if (!volume_ || operations_.counters().VolumeBusy()) return nullptr;
  return volume_->Volume();
}

void CLeftTree::ListDirectory(TreeListItem* selected) {
  if (!selected || !rightPane_) return;
  CRightList& list = rightPane_->list();
  const int checkState = items().GetCheck(selected);
  // The root's rows are made from the tree items alone, so they can be listed even while an
  // operation holds the volume.
  if (!items().GetParentItem(selected)) {
    list.ShowRootRows(items(), selected);
    ShowVolumeTotals();
    return;
  }
  // While an operation rebuilds or scans the volume its nodes are not to be
  // read; the click then lists nothing.
  ExtVolume* volume = IdleVolume();
  if (!volume) return;
  const VolumeNodeRef* ref = items().GetNodeRef(selected);
  if (!ref) return;
  const std::uint32_t slot =
      volume->FindNodeSlot(ref->origin, ref->inodeNumber, items().GetItemText(selected, 0), ref->slot);
  if (slot == kNoSlot) return;
  list.Fill(*volume, slot, checkState);
  ShowVolumeTotals();
}

void CLeftTree::ShowVolumeTotals() {
  ExtVolume* volume = IdleVolume();
  // With a session whose volume is busy or not open, the pane keeps its earlier text instead of
  // dropping to zeros.
  if (volume_ && !volume) return;
  const TreeTotals totals = volume ? volume->Totals() : TreeTotals{};
  const std::string text = VolumeTotalsText(totals.bytes, totals.dirs, totals.files);
  frame_.SetStatusPaneText(1, QString::fromStdString(text));
}

void CLeftTree::ShowNodeStatistics() {
  if (kind_ != ViewKind::kVolume) return;
  TreeListItem* selected = items().GetSelectedItem();
  // The root stands for the volume itself and has no node to add up, so it gets no statistics box.
  if (selected && !items().GetParentItem(selected)) return;  // the root
  ExtVolume* volume = IdleVolume();
  if (!volume) return;
  SubtreeStats stats;
  if (selected) {
    // An item without a node reference names no node; the counts then read 0.
    const VolumeNodeRef* ref = items().GetNodeRef(selected);
    stats = volume->SubtreeTotals(ref ? ref->origin : kOriginNone, ref ? ref->inodeNumber : 0,
                                  items().GetItemText(selected, 0), ref ? ref->slot : kNoSlot);
  }
  frame_.ShowStatistics(StatisticsText(stats.bytes, stats.dirs, stats.files, stats.unreadableBlocks));
}

void CLeftTree::ShowFacts(TreeListItem* selected) {
  if (!rightPane_) return;
  if (!selected) {
    rightPane_->ShowPicture();
    return;
  }
  rightPane_->ShowInformation(InformationRows(frame_.lists(), items(), selected));
}

void CLeftTree::OnDoubleClick(TreeListItem* selected) {
  if (!selected) return;
  const std::string& name = items().GetItemText(selected, 0);
  // Set ahead of the checks below, so the pending name changes even when this double click opens
  // nothing.
  frame_.SetPendingVolumeName(name);
  if (kind_ != ViewKind::kDisk || frame_.ActiveDocument() != frame_.DiskView()) return;
  const TreeListItem* parent = items().GetParentItem(selected);
  // A volume view needs a parent name to find its record, so top-level nodes stop here. Nodes
  // directly under an LVM group stop here too.
  if (!parent || items().GetDeviceKind(parent) == DeviceNodeKind::kLvmGroup) return;
  if (!IsExtVariantName(items().GetItemText(selected, kFsTypeColumn))) return;
  // The same node opens once; another node whose name is taken (every
  // image has a "Partition0") opens under the name and " (2)", " (3)"...
  if (frame_.HasVolumeViewOf(items().GetItemText(parent, 0), name)) return;
  frame_.CreateVolumeView(frame_.UnusedTitle(name));
}

void CLeftTree::OnRightClick(TreeListItem* hit, const QPoint& globalPos) {
  // The right button moved the selection: the panes follow it as after a
  // click, so the list, the statistics and the menu all act on one node.
  if (hit && hit != lastClicked_) OnClick(hit);
  // The plan decides texts, ids and enabled states; a menuId of 0 means that this spot has no
  // menu.
  const ContextMenuPlan plan = PlanContextMenu(frame_.lists(), items(), hit, kind_ == ViewKind::kDisk);
  if (plan.menuId == 0) return;
  QMenu menu(this);
  for (const ContextMenuEntry& entry : plan.entries) {
    QAction* action = menu.addAction(QString::fromStdString(entry.text));
    action->setData(entry.id);
    action->setEnabled(entry.enabled);
  }
  // exec runs its own event loop until the menu closes and returns null when it is dismissed. The
  // id stored in the action's data picks the command.
  if (QAction* chosen = menu.exec(globalPos)) OnContextCommand(chosen->data().toInt());
}

void CLeftTree::OnContextCommand(int id) {
  // Read afresh instead of being handed over from the right click, because the tree can change
  // while the menu is open.
  TreeListItem* selected = items().GetSelectedItem();
  switch (id) {
    case kCloseImage:
      if (deviceTree_ && selected) {
        deviceTree_->CloseDeviceNode(selected);
        // The closed node's pointer is not used again; the facts shown are those of whatever is
        // selected now.
        ShowFacts(items().GetSelectedItem());
      }
      break;
    case kRefreshGroup:
      if (deviceTree_ && selected) deviceTree_->RefreshVolumeGroup(selected);
      break;
    case kSaveSelectedNode:
      RunSaveCommand(*this, SaveSource::kTreeSelected);
      break;
    case kSaveCheckedNodes:
      RunSaveCommand(*this, SaveSource::kTreeChecked);
      break;
    case kNodeStatistics:
      ShowNodeStatistics();
      break;
    case kScanWholeDisk:
      if (kind_ == ViewKind::kDisk) LaunchLostPartitionScan(*this);
      break;
    case kImageDisk:
    case kImagePartition:
      if (deviceTree_) RunImagingCommand(*this, id);
      break;
    default:
      // The partition scan is not in this build.
      ShowNotYetProvided();
      break;
  }
}

void CLeftTree::BeginVolumeView(const std::string& parentName, const std::string& nodeName, bool logicalVolume) {
  // The root goes in before the open starts, since FinishOpen hangs the branches below it and does
  // nothing without one.
  TreeListItem* root = items().InsertItem(nodeName);
  // The names and the request are kept because Reopen runs the same open again without the disk
  // view's selection.
  openedParentName_ = parentName;
  openedNodeName_ = nodeName;
  logicalVolumeRequest_ = logicalVolume;
  OpenVolume(parentName, nodeName);
  items().Expand(root);
}

void CLeftTree::OpenVolume(const std::string& parentName, const std::string& nodeName) {
  if (!operations_.MayLaunch(Operation::kOpenVolume)) return;
  // Cancelling this dialog does not cancel the open: the session just keeps the name encoding it
  // already has.
  const std::optional<int> encoding = Dialogs().ChooseNameEncoding();
  // A node name ending in "scan" is looked up as a plain partition even if the caller asked for a
  // logical volume. The member itself is changed, so a later Reopen does the same.
  if (EndsWith(nodeName, "scan")) logicalVolumeRequest_ = false;
  if (!volume_) return;
  if (encoding) volume_->SetUtf8Names(*encoding);
  // The record is looked up before Start, so a failure here returns with no counter raised and no
  // thread to wait for.
  if (!volume_->FindRecord(frame_.lists(), parentName, nodeName, logicalVolumeRequest_)) {
    // Its image was closed or its volume group discarded in the disk view.
    Notify("找不到要打开的分区或逻辑卷：" + nodeName, "error");
    return;
  }
  // The session reports to the same dialog that Start opens. This must be set before the worker
  // exists, as Open runs on that thread.
  volume_->SetProgress(&operations_.Dialog(Operation::kOpenVolume).sink());
  // The worker uses the session through a raw pointer. That holds because the raised counters keep
  // the view from closing until the threads are done.
  VolumeSession* session = volume_.get();
  operations_.Start(
      Operation::kOpenVolume,
      [session](ProgressSink&) {
        switch (session->Open()) {
          case VolumeSession::OpenResult::kOpened:
            Notify("success", kApplicationTitle);
            break;
          case VolumeSession::OpenResult::kBuildFailed:
            Notify("error", kApplicationTitle);
            break;
          // These two results show no box here. FinishOpen still runs after them, as after the
          // other results, because Start does not look at how the work ended.
          case VolumeSession::OpenResult::kSourceUnusable:
          case VolumeSession::OpenResult::kReported:
            break;
        }
      },
      [this] { FinishOpen(); });
}

// Runs on the interface thread, either as the open's finish step or from RebuildBranches. After an
// open buildBusy is still raised, so IdleVolume would give null here; the branches are built
// through the session directly. When it has none to build, a placeholder goes under the root.
void CLeftTree::FinishOpen() {
  TreeListItem* root = items().GetRootItem();
  if (!root) return;
  if (!volume_ || !volume_->BuildOpenBranches(items(), root)) {
    InsertPlaceholderRoot(items(), root);
  }
  items().Expand(root);
}

void CLeftTree::Reopen() {
  // OpenVolume asks this again, but only after the tree has been emptied. A refused reopen must
  // leave the present branches in place.
  if (!operations_.MayLaunch(Operation::kOpenVolume)) return;
  TreeListItem* root = items().GetRootItem();
  if (!root) return;
  while (TreeListItem* child = items().GetChildItem(root)) items().DeleteItem(child);
  lastClicked_ = nullptr;
  // The list's rows refer to nodes the open is about to release.
  if (rightPane_) rightPane_->list().Clear();
  OpenVolume(openedParentName_, openedNodeName_);
}

void CLeftTree::DeleteBranch(TreeListItem* item) {
  if (!item) return;
  // Walks from the listed directory up to the root. If the branch to delete is met on the way,
  // lastClicked_ lies in it and would dangle: deleting /a while /a/b/c is listed clears it,
  // deleting /d does not.
  for (const TreeListItem* at = lastClicked_; at; at = items().GetParentItem(at)) {
    if (at == item) {
      lastClicked_ = nullptr;
      break;
    }
  }
  items().DeleteItem(item);
}

void CLeftTree::RebuildBranches() {
  TreeListItem* root = items().GetRootItem();
  // A copy, since DeleteAllItems destroys the item the text belongs to.
  const std::string rootText = root ? items().GetItemText(root, 0) : openedNodeName_;
  lastClicked_ = nullptr;
  if (rightPane_) rightPane_->list().Clear();
  items().DeleteAllItems();
  items().InsertItem(rootText);
  // No thread and no counter are involved: the branches are built at once from what the session
  // holds, so the caller must make sure that no volume operation runs.
  FinishOpen();
}

// ---- Right pane ------------------------------------------------------------

CRightList::CRightList(ViewKind kind, QWidget* parent) : TreeListView(parent), kind_(kind) {
  // The two-column layout for facts. FitColumns tells it from the file list by its column count,
  // and none of the paging or check connections below are made for it.
  if (kind == ViewKind::kDisk) {
    items().InsertColumn("Name", 200);
    items().InsertColumn("Value", 200);
    setRootIsDecorated(false);
    return;
  }
  CreateFileListColumns(items());
  setRootIsDecorated(false);
  SetCheckBoxes(true);
  QStyle* style = QApplication::style();
  SetImageList({style->standardIcon(QStyle::SP_DirIcon), style->standardIcon(QStyle::SP_FileIcon)});
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &CRightList::OnScrolled);
  connect(this, &TreeListView::CheckToggled, this, &CRightList::OnRowCheckChanged);
  connect(this, &TreeListView::RightClicked, this, &CRightList::OnRightClick);
  // A heading dragged by the user keeps its width from then on.
  connect(header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    // The signal also comes when the program sets a width. The held left button tells a drag from
    // FitColumns' own changes, which must not be stored as the user's.
    if (QApplication::mouseButtons() & Qt::LeftButton) OnUserResizedColumn(column, width);
  });
}

// The control's own teardown moves the scroll bar after this list's members
// are gone: it must not page then.
CRightList::~CRightList() { verticalScrollBar()->disconnect(this); }

// A null volume_ and a true allLoaded_ stop LoadNextPage, so a scroll or resize on an emptied list
// reads nothing. Widths set by the user stay for the next directory.
void CRightList::Clear() {
  items().DeleteAllItems();
  volume_ = nullptr;
  entries_.clear();
  loaded_ = 0;
  allLoaded_ = true;
}

void CRightList::Fill(ExtVolume& volume, std::uint32_t slot, int checkState) {
  Clear();
  volume_ = &volume;
  entries_ = volume.nodes().Children(slot);
  checkState_ = checkState;
  allLoaded_ = false;
  // The first page puts the folders before the files; later pages append.
  const std::size_t end = std::min(entries_.size(), kPageEntries);
  for (; loaded_ < end; ++loaded_) AddEntry(entries_[loaded_], TreeListModel::Position::kFolder);
  // An empty directory ends here at once, because 0 of 0 entries are loaded.
  if (loaded_ == entries_.size()) allLoaded_ = true;
  FillViewport();
  FitColumns();
}

void CRightList::FillViewport() {
  // A window taller than the loaded rows shows no scroll bar, so scrolling
  // could never ask for the next page: pages are added until the rows
  // overflow the window (or everything is loaded).
  while (!allLoaded_) {
    const auto& rows = items().Children(nullptr);
    const int rowHeight = rows.empty() ? 0 : std::max(sizeHintForRow(0), fontMetrics().height());
    // With rows 18 pixels high in a 500 pixel viewport, 20 rows take 360 and another page is
    // added; 30 rows take 540 and the loop ends. Without rows there is no height to measure, which
    // also ends it.
    if (rowHeight <= 0 || static_cast<long long>(rows.size()) * rowHeight > viewport()->height()) break;
    // LoadNextPage refuses while the volume is busy. Without this break the loop would then spin
    // forever, as allLoaded_ stays false.
    if (!LoadNextPage()) break;
  }
}

void CRightList::SetHostWidth(int width) {
  hostWidth_ = width;
  FitColumns();
}

void CRightList::OnUserResizedColumn(int column, int width) {
  userWidths_[column] = width;
  items().SetColumnWidth(column, width);
}

int CRightList::ContentWidth(int column) const {
  // The widest text of the column (its heading included), with room for
  // the box and icon of column 0 and the cell's margins.
  const QFontMetrics metrics = fontMetrics();
  int widest = metrics.horizontalAdvance(QString::fromStdString(items().GetColumnHeading(column))) + 16;
  for (const TreeListItem* row : items().Children(nullptr))
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(items().GetItemText(row, column))));
  // A heading 40 pixels wide over texts of at most 100 gives max(56, 100), so column 0 becomes 148
  // wide and another column 116. Just the rows loaded so far are measured, which is why each new
  // page fits the columns again.
  return widest + (column == 0 ? 48 : 16);
}

void CRightList::FitColumns() {
  TreeListModel& list = items();
  if (list.GetColumnCount() < 3) {
    // Rounded to the nearest pixel with halves going up: a host 401 wide gives both columns 201.
    const int half = static_cast<int>(std::lround(hostWidth_ / 2.0));
    list.SetColumnWidth(0, half);
    list.SetColumnWidth(1, half);
    return;
  }
  // The host's shares at least, wider where the texts need it, and what
  // the user set by dragging a heading stays.
  static constexpr double kShares[] = {2.0 / 9, 1.0 / 9, 1.0 / 18, 1.0 / 6, 1.0 / 6};
  // A host 900 wide gives shares of 200, 100, 50, 150 and 150. That sums to 650, so some columns
  // can grow for their texts before the list needs to scroll sideways. Columns past the fifth have
  // no share and are left alone.
  for (int column = 0; column < list.GetColumnCount() && column < 5; ++column) {
    const auto user = userWidths_.find(column);
    const int width = user != userWidths_.end()
                          ? user->second
                          : std::max(static_cast<int>(std::lround(hostWidth_ * kShares[column])), ContentWidth(column));
    if (list.GetColumnWidth(column) != width) list.SetColumnWidth(column, width);
  }
}

void CRightList::resizeEvent(QResizeEvent* event) {
  // The base class goes first, so that FillViewport measures the viewport at its new size.
  TreeListView::resizeEvent(event);
  FillViewport();
}

bool CRightList::LoadNextPage() {
  if (allLoaded_ || !volume_) return false;
  // volume_ was stored by Fill and may be under work by now. Its nodes are not read until the
  // counters drop; a later scroll or resize then asks again.
  if (leftTree_ && leftTree_->operations().counters().VolumeBusy()) return false;
  // If a page held 100 entries, a directory of 250 would stop at 100, 200 and 250, the last step
  // setting allLoaded_.
  const std::size_t end = std::min(entries_.size(), loaded_ + kPageEntries);
  for (; loaded_ < end; ++loaded_) AddEntry(entries_[loaded_], TreeListModel::Position::kLast);
  if (loaded_ == entries_.size()) allLoaded_ = true;
  FitColumns();
  return true;
}

void CRightList::AddEntry(std::uint32_t slot, TreeListModel::Position position) {
  TreeListModel& list = items();
  TreeListItem* row = AddFileListRow(list, volume_->nodes(), slot, position);
  // An entry that yields no row is skipped, yet the callers still count it in loaded_, so paging
  // moves past it.
  if (!row) return;
  if (!IsDirectoryKind(volume_->nodes().At(slot).kind)) list.SetItemImage(row, FileIcon(list.GetItemText(row, 0)));
  // A directory that is fully checked or unchecked passes that state to its rows. With the partly
  // checked state 2 the rows stay as they were added, since it does not say which of them are
  // meant.
  if (checkState_ == 0 || checkState_ == 1) list.SetCheck(row, checkState_);
}

// The desktop's icon for the name's type, found by the name alone (no file
// is touched); the plain file icon when the theme has none.
int CRightList::FileIcon(const std::string& name) {
  static const QMimeDatabase mimeTypes;
  const QString iconName =
      mimeTypes.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension).iconName();
  // The cache is keyed by icon name, so files of one type share an image. The fallback is stored
  // as well, which spares a second theme lookup for an icon the theme lacks.
  const auto known = fileIcons_.find(iconName.toStdString());
  if (known != fileIcons_.end()) return known->second;
  const QIcon icon = QIcon::fromTheme(iconName);
  const int image = icon.isNull() ? kFileImage : AddImage(icon);
  fileIcons_.emplace(iconName.toStdString(), image);
  return image;
}

void CRightList::ShowRootRows(const TreeListModel& tree, const TreeListItem* root) {
  Clear();
  AddRootRows(items(), tree, root);
}

void CRightList::OnScrolled(int value) {
  // The next page comes when the view reaches the last loaded row.
  if (!allLoaded_ && value >= verticalScrollBar()->maximum()) LoadNextPage();
}

void CRightList::OnRowCheckChanged(TreeListItem* row) {
  if (kind_ != ViewKind::kVolume || !leftTree_) return;
  TreeListItem* directory = leftTree_->lastClicked();
  if (!directory) return;
  TreeListModel& tree = leftTree_->items();
  const VolumeNodeRef* rowNode = items().GetNodeRef(row);
  if (rowNode && IsDirectoryKind(rowNode->kind)) {
    for (TreeListItem* child : tree.Children(directory)) {
      const VolumeNodeRef* childNode = tree.GetNodeRef(child);
      // The row and the tree item are separate objects for one directory. They are paired by inode
      // number, and the first match under the listed directory takes the row's check.
      if (childNode && childNode->inodeNumber == rowNode->inodeNumber) {
        tree.SetCheck(child, items().GetCheck(row));
        break;
      }
    }
  }
  // The listed directory sums up its rows: unchecking one of five checked rows turns its state
  // from 1 to 2, and unchecking the last one turns it to 0.
  tree.SetCheck(directory, CheckStateOfRows(items()));
}

// The list's counterpart of CLeftTree::NodeSlot. It does not test the busy counters either, so
// ShowRowStatistics obtains an idle volume first.
std::uint32_t CRightList::RowSlot(const TreeListItem* row) const {
  ExtVolume* volume = leftTree_ && leftTree_->volume() ? leftTree_->volume()->Volume() : nullptr;
  const VolumeNodeRef* ref = items().GetNodeRef(row);
  if (!volume || !ref) return kNoSlot;
  return volume->FindNodeSlot(ref->origin, ref->inodeNumber, items().GetItemText(row, 0), ref->slot);
}

void CRightList::ShowRowStatistics() {
  TreeListItem* row = items().GetSelectedItem();
  if (!row || !leftTree_) return;
  ExtVolume* volume = leftTree_->IdleVolume();
  if (!volume) return;
  const VolumeNodeRef* node = items().GetNodeRef(row);
  const SubtreeStats stats = volume->SubtreeTotals(node ? node->origin : kOriginNone, node ? node->inodeNumber : 0,
                                                   items().GetItemText(row, 0), node ? node->slot : kNoSlot);
  // The byte count is always there; the parts below each add a new line when the session has
  // matching results. A row without a node reference has no `found` node and shows the count
  // alone.
  std::string text = std::to_string(stats.bytes) + " Bytes";
  // A find of the deleted-inode scan also says where it lay and what is
  // left of its data.
  const VolumeSession* session = leftTree_->volume();
  const LostFileFindings* findings = session ? session->Findings() : nullptr;
  const FileNode* found = node ? volume->nodes().NodeAt(RowSlot(row)) : nullptr;
  if (findings && found) {
    if (const DeletedFindFacts* facts = findings->FactsOf(*found)) text += "\n" + DeletedFindText(*facts);
  }
  // A journal find says where the journal's folders placed it.
  const JournalScanSummary* journal = session ? session->JournalSummary() : nullptr;
  if (journal && found && found->origin == kOriginJournal && !IsDirectoryKind(found->kind))
    text += "\n" + JournalFindText(*journal, RowSlot(row), found->incomplete);
  // A find of the lost-file branch lists the traces it was merged from.
  if (const LostFile* lost = session && found ? session->LostFileOf(RowSlot(row)) : nullptr)
    text += "\n" + LostFileFindText(*lost);
  Notify(text, "文件统计");
}

void CRightList::OnContextCommand(int id) {
  if (!leftTree_) return;
  switch (id) {
    case kSaveSelectedRow:
      RunSaveCommand(*leftTree_, SaveSource::kListSelected);
      break;
    case kSaveCheckedRows:
      RunSaveCommand(*leftTree_, SaveSource::kListChecked);
      break;
    case kRowStatistics:
      ShowRowStatistics();
      break;
    default:
      break;
  }
}

void CRightList::OnRightClick(TreeListItem* hit, const QPoint& globalPos) {
  // Unlike the tree, a right click here does not refill a pane; the commands act on the list's own
  // selected or checked rows.
  const ContextMenuPlan plan = PlanListContextMenu(hit, kind_ == ViewKind::kVolume);
  if (plan.menuId == 0) return;
  QMenu menu(this);
  for (const ContextMenuEntry& entry : plan.entries) {
    QAction* action = menu.addAction(QString::fromStdString(entry.text));
    action->setData(entry.id);
    action->setEnabled(entry.enabled);
  }
  if (QAction* chosen = menu.exec(globalPos)) OnContextCommand(chosen->data().toInt());
}

PicturePane::PicturePane(QWidget* parent) : QWidget(parent), picture_(880, 720) {
  // A plain stand-in for the welcome picture.
  QPainter painter(&picture_);
  QLinearGradient gradient(0, 0, 0, 720);
  gradient.setColorAt(0, QColor(235, 243, 253));
  gradient.setColorAt(1, QColor(196, 221, 252));
  painter.fillRect(picture_.rect(), gradient);
  painter.setPen(QColor(60, 90, 140));
  QFont font = painter.font();
  font.setPointSize(28);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 80, 880, 80), Qt::AlignCenter, QStringLiteral("FerroxForLinux"));
  font.setPointSize(14);
  font.setBold(false);
  // The painter holds its own copy of the font, so changes to `font` have no effect until it is
  // set again.
  painter.setFont(font);
  painter.drawText(QRect(0, 160, 880, 40), Qt::AlignCenter, QStringLiteral("选择左侧的磁盘或分区查看信息"));
  painter.setBrush(QColor(100, 150, 200));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(QRect(340, 260, 200, 260), 18, 18);
  painter.setBrush(QColor(235, 243, 253));
  painter.drawEllipse(QPoint(440, 370), 70, 70);
  painter.setBrush(QColor(100, 150, 200));
  painter.drawEllipse(QPoint(440, 370), 14, 14);
}

void PicturePane::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.drawPixmap(0, 0, picture_);
  // A second copy to the right carries the picture to a width of 1760 pixels. Beyond that, and
  // below 720, the white fill shows.
  painter.drawPixmap(picture_.width(), 0, picture_);
}

CLeftTopView::CLeftTopView(CMainFrame& frame, ViewKind kind, QWidget* parent)
    : QWidget(parent), tree_(new CLeftTree(frame, kind, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
  // A volume view's tree is fitted on resize alone; the disk tree is also refitted whenever its
  // content changes.
  if (kind != ViewKind::kDisk) return;
  // Nodes come and go (images, scans, regions): the widths follow them.
  QAbstractItemModel* model = &tree_->itemModel();
  connect(model, &QAbstractItemModel::rowsInserted, this, &CLeftTopView::FitColumnsSoon);
  connect(model, &QAbstractItemModel::dataChanged, this, &CLeftTopView::FitColumnsSoon);
  connect(model, &QAbstractItemModel::modelReset, this, &CLeftTopView::FitColumnsSoon);
  connect(tree_, &QTreeView::expanded, this, &CLeftTopView::FitColumnsSoon);
  connect(tree_->header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
    if (QApplication::mouseButtons() & Qt::LeftButton) userWidths_[column] = width;
  });
}

void CLeftTopView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The host's width less the control's frame: the viewport of a hidden or
  // not yet laid-out control has no size of its own yet.
  hostWidth_ = std::max(0, event->size().width() - 2 * tree_->frameWidth());
  FitColumns();
}

void CLeftTopView::FitColumnsSoon() {
  // Filling the tree sends many signals in a row. The first queues one fit and the rest return
  // here, so 50 inserted nodes cost one pass over the columns.
  if (fitPending_) return;
  fitPending_ = true;
  // With this object as the receiver, Qt drops the queued call if the view is destroyed before it
  // runs.
  QMetaObject::invokeMethod(this, [this] { FitColumns(); }, Qt::QueuedConnection);
}

void CLeftTopView::FitColumns() {
  // Cleared before the work, so a change that arrives during the fit can queue another one.
  fitPending_ = false;
  TreeListModel& items = tree_->items();
  if (items.GetColumnCount() < 4) {
    items.SetColumnWidth(0, hostWidth_);
    return;
  }
  // The shares add up to 1: a host 1000 wide gives 400, 100, 200, 200 and 100. If column 1 needs
  // 130 for its content it gets 130, the others keep their shares and the tree becomes 1030 wide.
  static constexpr double kShares[] = {0.4, 0.1, 0.2, 0.2, 0.1};
  for (int column = 0; column < items.GetColumnCount() && column < 5; ++column) {
    const auto user = userWidths_.find(column);
    const int share = static_cast<int>(std::lround(hostWidth_ * kShares[column]));
    // sizeHintForColumn is public in QAbstractItemView but protected in QTreeView, so it is called
    // through the base type.
    const QAbstractItemView* view = tree_;
    const int content = std::max(view->sizeHintForColumn(column), tree_->header()->sectionSizeHint(column));
    const int width = user != userWidths_.end() ? user->second : std::max(share, content);
    if (items.GetColumnWidth(column) != width) items.SetColumnWidth(column, width);
  }
}

CRightTopView::CRightTopView(ViewKind kind, QWidget* parent)
    : QWidget(parent), kind_(kind), list_(new CRightList(kind, this)), picture_(nullptr) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(list_);
  // Only the disk view has a picture, and it is on top until a node is clicked. In a volume view
  // picture_ stays null, which PictureShown and ShowPicture test for.
  if (kind_ == ViewKind::kDisk) {
    picture_ = new PicturePane(this);
    stack_->addWidget(picture_);
    stack_->setCurrentWidget(picture_);
  }
}

bool CRightTopView::PictureShown() const { return picture_ && stack_->currentWidget() == picture_; }

void CRightTopView::ShowPicture() {
  list_->items().DeleteAllItems();
  if (picture_) stack_->setCurrentWidget(picture_);
}

void CRightTopView::ShowInformation(const std::vector<InformationRow>& rows) {
  TreeListModel& items = list_->items();
  // The old rows are removed first, so the pane holds the facts of one node at a time.
  items.DeleteAllItems();
  for (const InformationRow& row : rows) {
    TreeListItem* item = items.InsertItem(row.name);
    items.SetItemText(item, row.value, 1);
  }
  stack_->setCurrentWidget(list_);
}

void CRightTopView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The frame takes room on both sides: 600 pixels with a frame of 1 leave 598. The lower bound of
  // 0 covers a pane narrower than its frame.
  list_->SetHostWidth(std::max(0, event->size().width() - 2 * list_->frameWidth()));
}

}  // namespace ferrox
