/*
 * Builds the main window around a tab widget whose pages are CChildFrame documents: the disk view
 * added by the constructor and volume views added later. Menu items, toolbar buttons and shortcuts
 * carry only a command id into OnCommand, which picks the view concerned and calls the matching
 * command. A change of tab runs UpdateFrameMenu and RefreshStatusPanes, so the menu set, buttons,
 * title and panes follow the active document. Statistics texts are kept per document pointer and
 * have to be dropped when that document is deleted.
 */
#include "ui/frame/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <fstream>

#include "present/command_ids.h"
#include "present/menu_tables.h"
#include "storage/notifier.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/disk_commands.h"
#include "ui/frame/extraction_commands.h"
#include "ui/frame/save_command.h"
#include "ui/frame/scan_commands.h"
#include "ui/kit/dialog_host.h"
#include "ui/kit/window_message.h"

namespace ferrox {
namespace {

// Serves both as the window title and as the disk view's tab title; a volume view puts its own
// title in front of it.
constexpr char kFrameTitle[] = "FerroxForLinux";
constexpr char kHelpPageName[] = "ext软件帮助文档.html";

// An id without a case gets the plain file icon, so a new toolbar button still shows a picture.
// The icons come from the application's style, which needs a running QApplication.
QIcon ToolbarIcon(int id) {
  QStyle* style = QApplication::style();
  switch (id) {
    case kOpenImage: return style->standardIcon(QStyle::SP_DialogOpenButton);
    case kCreateRegion: return style->standardIcon(QStyle::SP_FileDialogNewFolder);
    case kCreateImage: return style->standardIcon(QStyle::SP_FileDialogListView);
    case kScanLostPartitions: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case kPartitionTable: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case kExtractFreeSpace: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case kReopenDisk: return style->standardIcon(QStyle::SP_BrowserReload);
    case kRecoverFile: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case kRecoverSelected: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case kSelectAll: return style->standardIcon(QStyle::SP_DialogYesButton);
    case kSelectNone: return style->standardIcon(QStyle::SP_DialogNoButton);
    case kScanLostFiles: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    default: return style->standardIcon(QStyle::SP_FileIcon);
  }
}

}  // namespace

// Expects left, then top. A missing file gives {0, 0}. Once left fails to parse, the stream stays
// failed and top falls to 0 too: "120 abc" gives {120, 0}, but "abc 40" gives {0, 0}.
std::pair<int, int> ReadWindowPosition(const std::string& folder) {
  std::ifstream file(folder + "/syspos.txt");
  int left = 0;
  int top = 0;
  if (file) {
    if (!(file >> left)) left = 0;
    if (!(file >> top)) top = 0;
  }
  return {left, top};
}

CMainFrame::CMainFrame(SourceLists& lists, QWidget* parent) : QMainWindow(parent), lists_(lists) {
  setWindowTitle(QString::fromUtf8(kFrameTitle));
  setMinimumSize(500, 300);
  tabs_ = new QTabWidget(this);
  tabs_->setDocumentMode(true);
  tabs_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  setCentralWidget(tabs_);
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  BuildAccelerators();
  // No document exists yet, so this pass chooses menu 128 and hides the toolbar buttons. It reads
  // menus_ and toolbarActions_, so both have to be built before it.
  UpdateFrameMenu();
  // Connected before the disk view is added, so that the first tab already switches the frame to
  // menu 129. The handler writes to the status panes, which is why BuildStatusBar comes earlier.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int) {
    UpdateFrameMenu();
    RefreshStatusPanes();
  });
  connect(tabs_->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
    QMenu menu(this);
    QAction* close = menu.addAction(QStringLiteral("关闭"));
    // exec returns null when the menu is dismissed, which matches no action and leaves the tab
    // alone.
    if (menu.exec(tabs_->tabBar()->mapToGlobal(point)) == close) OnCommand(kCloseTab);
  });
  AddDocument(static_cast<int>(ViewKind::kDisk), kFrameTitle);
  // The start size, within the screen's room (a 1024 x 768 screen too).
  const QRect room = screen() ? screen()->availableGeometry() : QRect(0, 0, 1100, 700);
  // With 1024 x 728 available the window starts at 1024 x 700: each side is capped on its own.
  resize(std::min(1100, room.width()), std::min(700, room.height()));
}

CMainFrame::~CMainFrame() = default;

// All three menu sets are created once and parented to the window. UpdateFrameMenu only takes them
// off the menu bar and puts them back, so they outlive each switch.
void CMainFrame::BuildMenus() {
  menuBar()->setStyleSheet(QStringLiteral("QMenuBar, QMenu { background-color: rgb(196, 221, 252); }"));
  for (int menuId : {128, 129, 145}) {
    for (const MenuPopup& popup : FrameMenu(menuId)) {
      auto* menu = new QMenu(QString::fromStdString(popup.title), this);
      menu->setStyleSheet(QStringLiteral("QMenu { background-color: rgb(196, 221, 252); }"));
      for (const MenuCommand& command : popup.commands) {
        QAction* action = menu->addAction(QString::fromStdString(command.text));
        action->setData(command.id);
        // Copied so that the handler holds the id itself; it runs long after the loop variable is
        // gone.
        const int id = command.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
      }
      menus_[menuId].push_back(menu);
    }
  }
}

void CMainFrame::BuildToolBar() {
  toolBar_ = addToolBar(QStringLiteral("Toolbar"));
  toolBar_->setObjectName(QStringLiteral("toolbar145"));
  toolBar_->setMovable(false);
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolBar_->setIconSize(QSize(40, 40));
  for (const ToolbarButton& button : ToolbarButtons()) {
    QAction* action = toolBar_->addAction(ToolbarIcon(button.id), QString::fromStdString(button.text));
    action->setData(button.id);
    const int id = button.id;
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    if (QWidget* widget = toolBar_->widgetForAction(action)) widget->setFixedSize(96, 77);
    // UpdateFrameMenu looks up each entry of ToolbarButtons() here without a null test, so no
    // button may be left out of this map.
    toolbarActions_[button.id] = action;
  }
}

void CMainFrame::BuildStatusBar() {
  for (int pane = 0; pane < 3; ++pane) {
    statusPanes_[pane] = new QLabel(this);
    // Stretch factors 2, 1 and 1: the first pane gets twice the share of each of the others.
    statusBar()->addWidget(statusPanes_[pane], pane == 0 ? 2 : 1);
  }
  statusPanes_[0]->setText(QStringLiteral("就绪"));
}

// The shortcuts belong to the window, not to a view, so they fire whichever tab is active.
// OnCommand decides whether the command applies there.
void CMainFrame::BuildAccelerators() {
  for (const Accelerator& accelerator : AcceleratorTable()) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromStdString(accelerator.keys)), this);
    const int id = accelerator.id;
    connect(shortcut, &QShortcut::activated, this, [this, id] { OnCommand(id); });
  }
}

int CMainFrame::DocumentCount() const { return tabs_->count(); }
int CMainFrame::ActiveTabIndex() const { return tabs_->currentIndex(); }
void CMainFrame::SetActiveTab(int index) { tabs_->setCurrentIndex(index); }

// An index outside the tabs gives null, and the cast passes null on. ActiveDocument relies on this
// when no tab is open and the index is -1.
CChildFrame* CMainFrame::Document(int index) const { return qobject_cast<CChildFrame*>(tabs_->widget(index)); }
CChildFrame* CMainFrame::ActiveDocument() const { return Document(ActiveTabIndex()); }

CChildFrame* CMainFrame::DiskView() const {
  for (int index = 0; index < DocumentCount(); ++index)
    if (Document(index)->kind() == ViewKind::kDisk) return Document(index);
  return nullptr;
}

bool CMainFrame::HasDocumentTitled(const std::string& title) const {
  for (int index = 0; index < DocumentCount(); ++index)
    if (Document(index)->title() == title) return true;
  return false;
}

// Compares the names the view was opened from rather than its title, because UnusedTitle may have
// added a number to the title.
bool CMainFrame::HasVolumeViewOf(const std::string& parentName, const std::string& nodeName) const {
  for (int index = 0; index < DocumentCount(); ++index) {
    CChildFrame* document = Document(index);
    if (document->kind() == ViewKind::kVolume && document->tree().openedParentName() == parentName &&
        document->tree().openedNodeName() == nodeName)
      return true;
  }
  return false;
}

// Numbering starts at 2 and is always added to the original name: with "sda1" and "sda1 (2)" open,
// the result is "sda1 (3)".
std::string CMainFrame::UnusedTitle(const std::string& name) const {
  std::string title = name;
  for (int copy = 2; HasDocumentTitled(title); ++copy) title = name + " (" + std::to_string(copy) + ")";
  return title;
}

bool CMainFrame::ActiveIsVolumeView() const {
  const CChildFrame* active = ActiveDocument();
  return active && active->kind() == ViewKind::kVolume;
}

// Making the new tab current emits currentChanged, so the menu and status panes are already
// updated when this returns. The tab widget owns the document until CloseDocument removes it.
CChildFrame* CMainFrame::AddDocument(int kind, const std::string& title) {
  auto* document = new CChildFrame(*this, static_cast<ViewKind>(kind), title, tabs_);
  const int index = tabs_->addTab(document, QString::fromStdString(title));
  tabs_->setCurrentIndex(index);
  return document;
}

CChildFrame* CMainFrame::CreateVolumeView(const std::string& name) {
  CChildFrame* diskView = DiskView();
  if (!diskView) return nullptr;
  TreeListModel& deviceTree = diskView->tree().items();
  const TreeListItem* node = deviceTree.GetSelectedItem();
  if (!node) return nullptr;
  const TreeListItem* parent = deviceTree.GetParentItem(node);
  const std::string nodeName = deviceTree.GetItemText(node, 0);
  const std::string parentName = deviceTree.GetItemText(parent, 0);
  // True when the selected node lies at least three levels deep: a logical volume under its
  // physical volume and group counts, a partition directly under its disk does not.
  const bool logicalVolume = deviceTree.GetParentItem(parent) != nullptr;

  pendingVolumeName_ = name;
  // While this is set, UpdateFrameMenu keeps to menu 145 and the volume buttons, whatever tab is
  // active. The call after it is cleared settles the frame by the tab that is active by then.
  openingVolumeView_ = true;
  CChildFrame* document = AddDocument(static_cast<int>(ViewKind::kVolume), pendingVolumeName_);
  UpdateFrameMenu();
  document->tree().BeginVolumeView(parentName, nodeName, logicalVolume);
  openingVolumeView_ = false;
  UpdateFrameMenu();
  return document;
}

// Menu 128 is for a frame without documents, 129 for the disk view and 145 for a volume view,
// active or being opened.
void CMainFrame::UpdateFrameMenu() {
  int menuId = 129;
  bool volumeButtons = false;
  if (DocumentCount() == 0 && !openingVolumeView_) {
    menuId = 128;
  } else if (ActiveIsVolumeView() || openingVolumeView_) {
    menuId = 145;
    volumeButtons = true;
  }
  // Moving between two volume views keeps the same set, so the menu bar is refilled only when the
  // id changes. Buttons and title are still refreshed on every call.
  if (menuId != currentMenu_) {
    menuBar()->clear();
    for (QMenu* menu : menus_[menuId]) menuBar()->addMenu(menu);
    currentMenu_ = menuId;
  }
  for (const ToolbarButton& button : ToolbarButtons())
    toolbarActions_[button.id]->setVisible(menuId != 128 && button.volumeView == volumeButtons);
  const CChildFrame* active = ActiveDocument();
  setWindowTitle(active && active->kind() == ViewKind::kVolume
                     ? QString::fromStdString(active->title()) + QStringLiteral(" - ") + QString::fromUtf8(kFrameTitle)
                     : QString::fromUtf8(kFrameTitle));
}

// Reads the action's own flag, which UpdateFrameMenu sets; hiding the whole toolbar does not
// change the answer.
bool CMainFrame::ToolbarButtonShown(int id) const {
  auto found = toolbarActions_.find(id);
  return found != toolbarActions_.end() && found->second->isVisible();
}

QAction* CMainFrame::ToolbarAction(int id) const {
  auto found = toolbarActions_.find(id);
  return found == toolbarActions_.end() ? nullptr : found->second;
}

// True only when the image was added to the device tree. A refusal also returns false, but without
// a second message from here.
bool CMainFrame::OpenImagePath(const std::string& path) {
  CChildFrame* diskView = DiskView();
  if (!diskView || !diskView->tree().deviceTree()) return false;
  const DeviceTree::OpenImageOutcome outcome = diskView->tree().deviceTree()->OpenImageWithOutcome(path);
  // A file that cannot be opened says so (the refusals show their own text).
  if (outcome == DeviceTree::OpenImageOutcome::kNotOpened) Notify("无法打开镜像文件：" + path, "error");
  const bool added = outcome == DeviceTree::OpenImageOutcome::kAdded;
  if (added) diskView->tree().expandAll();
  return added;
}

// Looks at every tab, since a worker may belong to a view that is not in front.
bool CMainFrame::AnyOperationRuns() const {
  for (int index = 0; index < DocumentCount(); ++index)
    if (Document(index)->tree().operations().counters().AnyBusy()) return true;
  return false;
}

// Refuses while the document's own operations run; work in other tabs does not block it.
bool CMainFrame::CloseDocument(int index) {
  CChildFrame* document = Document(index);
  if (!document) return false;
  if (document->tree().operations().counters().AnyBusy()) {
    Notify("请等待当前操作完成!", kApplicationTitle);
    return false;
  }
  // removeTab only detaches the page, so the document has to be deleted separately. It may also
  // emit currentChanged, whose handlers run while the document still exists.
  tabs_->removeTab(index);
  // The key is the document's address. Left in place, the entry could show old statistics for a
  // later document allocated at the same address.
  lastStatistics_.erase(document);
  delete document;
  UpdateFrameMenu();
  return true;
}

// In the tree only the root is set here, while the file list has no single root and is walked row
// by row.
void CMainFrame::SetAllChecks(int state) {
  CChildFrame* document = ActiveDocument();
  if (!document || document->kind() != ViewKind::kVolume) return;
  TreeListModel& tree = document->tree().items();
  if (TreeListItem* root = tree.GetRootItem()) tree.SetCheck(root, state);
  TreeListModel& list = document->list().items();
  for (TreeListItem* row = list.GetRootItem(); row; row = list.GetNextSiblingItem(row)) list.SetCheck(row, state);
}

// volumeTree is null unless a volume view is active, which turns the volume commands into no-ops
// elsewhere.
void CMainFrame::OnCommand(int id) {
  CChildFrame* active = ActiveDocument();
  CLeftTree* volumeTree = ActiveIsVolumeView() ? &active->tree() : nullptr;
  // "恢复文件" and "恢复选中文件" do nothing while the tree's root is selected.
  const auto rootSelected = [volumeTree] {
    // Dereferences volumeTree, so callers test that first. With nothing selected the answer is
    // false and the save command still runs.
    const TreeListItem* selected = volumeTree->items().GetSelectedItem();
    return selected && !volumeTree->items().GetParentItem(selected);
  };
  switch (id) {
    case kOpenImage: {
      // The index test is needed as well: without tabs, ActiveDocument and DiskView are both null
      // and would compare equal.
      if (ActiveTabIndex() < 0 || ActiveDocument() != DiskView()) return;
      const std::optional<std::string> path =
          Dialogs().ChooseOpenFile("打开镜像文件", "Img files (*.img);;All files (*.*)", "img");
      // No value means no choice was made and ends quietly; a choice with an empty path gets a
      // message.
      if (!path) return;
      if (path->empty()) {
        Notify("请选择镜像文件", "error");
        return;
      }
      OpenImagePath(*path);
      return;
    }
    // Goes through closeEvent, so the check for running operations and the question to the user
    // apply here too.
    case kCloseProgram: close(); return;
    case kAbout:
    case kVolumeAbout: Dialogs().ShowAbout(); return;
    case kHelp:
    case kVolumeHelp: OpenHelp(); return;
    case kReopenDisk:
      if (volumeTree) volumeTree->Reopen();
      return;
    case kClosePartition:
      if (ActiveTabIndex() > 0 && volumeTree) CloseDocument(ActiveTabIndex());
      return;
    case kCloseTab:
      // The tab menu closes the active document, but never the disk view:
      // without it no volume could be opened again.
      if (active && active == DiskView()) {
        Notify("磁盘视图不能关闭", "");
      } else if (ActiveTabIndex() >= 0) {
        CloseDocument(ActiveTabIndex());
      }
      return;
    case kFileStatistics:
      if (volumeTree) volumeTree->ShowNodeStatistics();
      return;
    case kSelectAll: SetAllChecks(1); return;
    case kSelectNone: SetAllChecks(0); return;
    case kRecoverFile:
      if (volumeTree && !rootSelected()) RunSaveCommand(*volumeTree, SaveSource::kTreeSelected);
      return;
    case kRecoverSelected:
      if (volumeTree && !rootSelected()) RunSaveCommand(*volumeTree, SaveSource::kTreeChecked);
      return;
    case kManualExtract:
      if (volumeTree) RunInodeExtractionCommand(*volumeTree);
      return;
    case kScanLostFiles:
      if (volumeTree) RunLostFileScanCommand(*volumeTree);
      return;
    case kConvertEncoding:
      if (volumeTree) RunEncodingCommand(*volumeTree);
      return;
    case kExtractFreeSpace:
      // Works on the disk view's selection even when another tab is in front, as do the disk tools
      // in the default case.
      if (DiskView()) RunFreeSpaceCommand(DiskView()->tree());
      return;
    case kViewToolbar: toolBar_->setVisible(!toolBar_->isVisible()); return;
    case kViewStatusBar: statusBar()->setVisible(!statusBar()->isVisible()); return;
    case kFullScreen:
      if (isFullScreen()) {
        showNormal();
      } else {
        showFullScreen();
      }
      return;
    default:
      if (DiskView() && RunDiskToolCommand(DiskView()->tree(), id)) return;
      // The lost-file scans and the window-kit and menu-128 tools that are
      // not in this build.
      ShowNotYetProvided();
      return;
  }
}

void CMainFrame::OpenHelp() {
  if (!Dialogs().OpenWithDesktop(HelpPagePath())) Notify("无法打开帮助文件：" + HelpPagePath(), "error");
}

void CMainFrame::RefreshStatusPanes() {
  // Pane 1 and 2 belong to the document shown: its volume's totals and its
  // last statistics.
  CChildFrame* active = ActiveDocument();
  // Cleared first because only a volume view fills it again; on the disk view it stays blank.
  statusPanes_[1]->clear();
  if (active && active->kind() == ViewKind::kVolume) active->tree().ShowVolumeTotals();
  // find adds no entry for a document without statistics, and a null document simply gives an
  // empty pane.
  const auto kept = lastStatistics_.find(active);
  statusPanes_[2]->setText(kept == lastStatistics_.end() ? QString() : kept->second);
}

void CMainFrame::ShowStatistics(const std::string& text) {
  // The lambda captures by reference, so it has to finish before this method returns. The pane is
  // set before the message is shown.
  SendToInterface([&] {
    statusPanes_[2]->setText(QString::fromStdString(text));
    lastStatistics_[ActiveDocument()] = statusPanes_[2]->text();
  });
  Notify(text, "文件统计");
}

// Panes are 0 to 2; any other number reads as an empty string here and is ignored by
// SetStatusPaneText.
QString CMainFrame::StatusPaneText(int pane) const {
  return pane >= 0 && pane < 3 ? statusPanes_[pane]->text() : QString();
}

void CMainFrame::SetStatusPaneText(int pane, const QString& text) {
  if (pane >= 0 && pane < 3) statusPanes_[pane]->setText(text);
}

void CMainFrame::ApplyWindowPosition(const std::string& folder) {
  const auto [left, top] = ReadWindowPosition(folder);
  move(left, top);
}

// Built from the program's own folder, so the working directory does not matter.
std::string CMainFrame::HelpPagePath() {
  return QCoreApplication::applicationDirPath().toStdString() + "/" + kHelpPageName;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Workers hold their view until they end, so the program waits for them.
  if (AnyOperationRuns()) {
    Notify("请等待当前操作完成!", kApplicationTitle);
    event->ignore();
    return;
  }
  // Anything but OK keeps the window open, and nothing is saved in that case.
  if (Notify("您真的要退出程序吗?", kApplicationTitle, MessageButtons::kOkCancel, MessageIcon::kQuestion) !=
      MessageAnswer::kOk) {
    event->ignore();
    return;
  }
  QSettings settings;
  settings.beginGroup(QStringLiteral("Settings"));
  // Read while the window is still shown: isVisible also depends on the parents, so after closing
  // both bars would report false.
  settings.setValue(QStringLiteral("ToolbarVisible"), toolBar_->isVisible());
  settings.setValue(QStringLiteral("StatusBarVisible"), statusBar()->isVisible());
  settings.endGroup();
  event->accept();
}

}  // namespace ferrox
