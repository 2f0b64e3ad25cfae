#pragma once

#include <QMainWindow>
#include <map>
#include <string>
#include <utility>

#include "storage/source_lists.h"

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;

namespace ferrox {

class CChildFrame;

// The main window: the tab bar of documents (the disk view at index 0,
// volume views after it), menus 128, 129 and 145, the tool bar, the
// three-pane status bar, and every command of the program.
class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  // Creates the frame and its first document, the disk view, whose tree is
  // built from `lists` (owned by the caller, which keeps them while the
  // frame lives).
  explicit CMainFrame(SourceLists& lists, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // The sources every view of this frame shows and reads.
  SourceLists& lists() { return lists_; }

  // Documents.
  int DocumentCount() const;
  // -1 while no document exists.
  int ActiveTabIndex() const;
  void SetActiveTab(int index);
  CChildFrame* Document(int index) const;
  CChildFrame* ActiveDocument() const;
  CChildFrame* DiskView() const;
  bool HasDocumentTitled(const std::string& title) const;
  // True when a volume view is open for the node `nodeName` under
  // `parentName` of the disk view.
  bool HasVolumeViewOf(const std::string& parentName, const std::string& nodeName) const;
  // `name`, or `name` followed by " (2)", " (3)"... when that is taken.
  std::string UnusedTitle(const std::string& name) const;
  bool ActiveIsVolumeView() const;

  // Creates a volume view titled `name` for the node selected in the disk
  // view and starts its open (the double click's last step).
  CChildFrame* CreateVolumeView(const std::string& name);
  bool openingVolumeView() const { return openingVolumeView_; }
  const std::string& pendingVolumeName() const { return pendingVolumeName_; }
  void SetPendingVolumeName(const std::string& name) { pendingVolumeName_ = name; }

  // Runs a command as the menu, tool bar or accelerator would.
  void OnCommand(int id);
  // The open-image steps after the file dialog (also used for the images
  // named on the command line).
  bool OpenImagePath(const std::string& path);

  // Closes the document at `index` unless one of its operations runs.
  bool CloseDocument(int index);

  // Menu and tool bar of the active document.
  void UpdateFrameMenu();
  int CurrentMenuId() const { return currentMenu_; }
  bool ToolbarButtonShown(int id) const;
  QAction* ToolbarAction(int id) const;

  // WM_SHOW_STATISTICS (from any thread): status-bar pane 2 and a box "文件统计".
  void ShowStatistics(const std::string& text);
  QString StatusPaneText(int pane) const;
  void SetStatusPaneText(int pane, const QString& text);

  // Moves the window to the position "syspos.txt" in `folder` gives.
  void ApplyWindowPosition(const std::string& folder);
  // The help page in the program's folder.
  static std::string HelpPagePath();
  // Opens the help page with the desktop's opener, or says why it cannot.
  void OpenHelp();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  SourceLists& lists_;
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  void BuildAccelerators();
  CChildFrame* AddDocument(int kind, const std::string& title);
  void SetAllChecks(int state);
  void RefreshStatusPanes();
  bool AnyOperationRuns() const;

  QTabWidget* tabs_;
  QToolBar* toolBar_;
  QLabel* statusPanes_[3];
  std::map<int, std::vector<QMenu*>> menus_;
  std::map<int, QAction*> toolbarActions_;
  int currentMenu_ = 0;
  bool openingVolumeView_ = false;
  std::string pendingVolumeName_;
  std::map<const CChildFrame*, QString> lastStatistics_;
};

// The two lines of "syspos.txt" in `folder` (left, top); 0, 0 when the file
// is missing or a line is not a number.
std::pair<int, int> ReadWindowPosition(const std::string& folder);

}  // namespace ferrox
