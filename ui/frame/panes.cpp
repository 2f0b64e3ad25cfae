#include "ui/frame/panes.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "storage/notifier.h"
#include "ui/frame/command_ids.h"
#include "ui/frame/context_menus.h"
#include "ui/frame/main_frame.h"
#include "ui/kit/dialog_host.h"

namespace ferrox {
namespace {

constexpr int kDeletedDirectoryIcon = 12;

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsExtName(const std::string& fs) { return fs == "EXT2" || fs == "EXT3" || fs == "EXT4"; }

}  // namespace

std::vector<QIcon> TreeImageList() {
  QStyle* style = QApplication::style();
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
  if (kind_ == ViewKind::kDisk) {
    deviceTree_ = std::make_unique<DeviceTree>(items());
    deviceTree_->CreateColumns();
    deviceTree_->PopulateDeviceTree();
    expandAll();
  } else {
    items().InsertColumn("磁盘分区", 500);
    items().InsertColumn("File Id", 0);
    items().InsertColumn("Create Time", 0);
    SetCheckBoxes(true);
    volume_ = CreateVolumeSession();
  }
  connect(this, &TreeListView::Clicked, this, &CLeftTree::OnClick);
  connect(this, &TreeListView::DoubleClicked, this, &CLeftTree::OnDoubleClick);
  connect(this, &TreeListView::RightClicked, this, &CLeftTree::OnRightClick);
}

CLeftTree::~CLeftTree() = default;

void CLeftTree::OnClick(TreeListItem* selected) {
  lastClicked_ = selected;
  // The file list of a volume view is filled by its own pane; the disk
  // view shows the facts of the node.
  if (kind_ == ViewKind::kDisk) ShowFacts(selected);
}

void CLeftTree::ShowFacts(TreeListItem* selected) {
  if (!rightPane_) return;
  if (!selected) {
    rightPane_->ShowPicture();
    return;
  }
  rightPane_->ShowInformation(InformationRows(items(), selected));
}

void CLeftTree::OnDoubleClick(TreeListItem* selected) {
  if (!selected) return;
  const std::string& name = items().GetItemText(selected, 0);
  frame_.SetPendingVolumeName(name);
  if (kind_ != ViewKind::kDisk || frame_.ActiveDocument() != frame_.DiskView()) return;
  const TreeListItem* parent = items().GetParentItem(selected);
  if (!parent || IsLvmNode(items(), parent)) return;
  if (frame_.HasDocumentTitled(name)) return;
  if (!IsExtName(items().GetItemText(selected, kFsTypeColumn))) return;
  frame_.CreateVolumeView(name);
}

void CLeftTree::OnRightClick(TreeListItem* hit, const QPoint& globalPos) {
  const ContextMenuPlan plan = PlanContextMenu(items(), hit, kind_ == ViewKind::kDisk);
  if (plan.menuId == 0) return;
  QMenu menu(this);
  for (const ContextMenuEntry& entry : plan.entries) {
    QAction* action = menu.addAction(QString::fromStdString(entry.text));
    action->setData(entry.id);
    action->setEnabled(entry.enabled);
  }
  if (QAction* chosen = menu.exec(globalPos)) OnContextCommand(chosen->data().toInt());
}

void CLeftTree::OnContextCommand(int id) {
  TreeListItem* selected = items().GetSelectedItem();
  switch (id) {
    case kCloseImage:
      if (deviceTree_ && selected) {
        deviceTree_->CloseDeviceNode(selected);
        ShowFacts(items().GetSelectedItem());
      }
      break;
    case kRefreshGroup:
      if (deviceTree_ && selected) deviceTree_->RefreshVolumeGroup(selected);
      break;
    case kSaveSelectedNode:
      if (operations_.counters().saveSelectedBusy.load() > 0) Notify("等待当前保存操作完成", "error");
      break;
    case kSaveCheckedNodes:
      if (operations_.counters().saveCheckedBusy.load() > 0) Notify("等待当前操作完成", "waiting");
      break;
    default:
      // The scans, imaging and statistics arrive with their own subsystems.
      break;
  }
}

void CLeftTree::BeginVolumeView(const std::string& parentName, const std::string& nodeName, bool logicalVolume) {
  TreeListItem* root = items().InsertItem(nodeName);
  openedParentName_ = parentName;
  openedNodeName_ = nodeName;
  logicalVolumeRequest_ = logicalVolume;
  OpenVolume(parentName, nodeName);
  items().Expand(root);
}

void CLeftTree::OpenVolume(const std::string& parentName, const std::string& nodeName) {
  if (!operations_.MayLaunch(Operation::kOpenVolume)) return;
  const std::optional<int> encoding = Dialogs().ChooseNameEncoding();
  if (EndsWith(nodeName, "scan")) logicalVolumeRequest_ = false;
  if (!volume_) return;
  if (encoding) volume_->SetUtf8Names(*encoding);
  if (!volume_->FindRecord(parentName, nodeName, logicalVolumeRequest_)) return;
  volume_->SetProgress(&operations_.Dialog(Operation::kOpenVolume).sink());
  VolumeSession* session = volume_.get();
  operations_.Start(
      Operation::kOpenVolume,
      [session](ProgressSink&) {
        switch (session->Open()) {
          case VolumeSession::OpenResult::kOpened: Notify("success", kApplicationTitle); break;
          case VolumeSession::OpenResult::kBuildFailed: Notify("error", kApplicationTitle); break;
          case VolumeSession::OpenResult::kSourceUnusable: break;
        }
      },
      [this] { FinishOpen(); });
}

void CLeftTree::FinishOpen() {
  TreeListItem* root = items().GetRootItem();
  if (!root) return;
  if (!volume_ || !volume_->BuildOpenBranches(items(), root)) {
    TreeListItem* placeholder = items().InsertItem("RootDir", root);
    items().SetItemImage(placeholder, kDeletedDirectoryIcon);
    items().SetItemText(placeholder, "2", 1);
    items().SetItemText(placeholder, "0", 2);
  }
  items().Expand(root);
}

void CLeftTree::Reopen() {
  if (!operations_.MayLaunch(Operation::kOpenVolume)) return;
  TreeListItem* root = items().GetRootItem();
  if (!root) return;
  while (TreeListItem* child = items().GetChildItem(root)) items().DeleteItem(child);
  OpenVolume(openedParentName_, openedNodeName_);
}

// ---- Right pane ------------------------------------------------------------

CRightList::CRightList(ViewKind kind, QWidget* parent) : TreeListView(parent) {
  if (kind == ViewKind::kDisk) {
    items().InsertColumn("Name", 200);
    items().InsertColumn("Value", 200);
    setRootIsDecorated(false);
  } else {
    SetCheckBoxes(true);
  }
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
  painter.drawPixmap(picture_.width(), 0, picture_);
}

CLeftTopView::CLeftTopView(CMainFrame& frame, ViewKind kind, QWidget* parent)
    : QWidget(parent), tree_(new CLeftTree(frame, kind, this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tree_);
}

void CLeftTopView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  TreeListModel& items = tree_->items();
  // The host's width less the control's frame: the viewport of a hidden or
  // not yet laid-out control has no size of its own yet.
  const int width = std::max(0, event->size().width() - 2 * tree_->frameWidth());
  if (items.GetColumnCount() < 4) {
    items.SetColumnWidth(0, width);
    return;
  }
  static constexpr double kShares[] = {0.4, 0.1, 0.2, 0.2, 0.1};
  for (int column = 0; column < items.GetColumnCount() && column < 5; ++column)
    items.SetColumnWidth(column, static_cast<int>(std::lround(width * kShares[column])));
}

CRightTopView::CRightTopView(ViewKind kind, QWidget* parent)
    : QWidget(parent), kind_(kind), list_(new CRightList(kind, this)), picture_(nullptr) {
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  stack_->addWidget(list_);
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
  items.DeleteAllItems();
  for (const InformationRow& row : rows) {
    TreeListItem* item = items.InsertItem(row.name);
    items.SetItemText(item, row.value, 1);
  }
  stack_->setCurrentWidget(list_);
}

void CRightTopView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (kind_ != ViewKind::kDisk) return;
  const int half = std::max(0, event->size().width() - 2 * list_->frameWidth()) / 2;
  list_->items().SetColumnWidth(0, half);
  list_->items().SetColumnWidth(1, half);
}

}  // namespace ferrox
