#pragma once

#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "present/device_tree.h"
#include "present/information_rows.h"
#include "ui/frame/operation_launcher.h"
#include "ui/frame/volume_session.h"
#include "ui/treelist/tree_list_view.h"

class QStackedLayout;

namespace ferrox {

class CMainFrame;
class CRightTopView;
class CRightList;

enum class ViewKind { kDisk, kVolume };

// The left pane of a document: the device tree in the disk view, the file
// tree of the volume in a volume view. It owns the view's background
// operations.
class CLeftTree : public TreeListView {
  Q_OBJECT
 public:
  CLeftTree(CMainFrame& frame, ViewKind kind, QWidget* parent);
  ~CLeftTree() override;

  ViewKind kind() const { return kind_; }
  CMainFrame& frame() { return frame_; }
  OperationLauncher& operations() { return operations_; }
  DeviceTree* deviceTree() { return deviceTree_.get(); }
  VolumeSession* volume() { return volume_.get(); }
  void SetRightPane(CRightTopView* pane) { rightPane_ = pane; }

  // The click, double click and right click of either view. In a volume
  // view the click lists the directory in the file list.
  void OnClick(TreeListItem* selected);
  void OnDoubleClick(TreeListItem* selected);
  void OnRightClick(TreeListItem* hit, const QPoint& globalPos);
  // A command picked in one of the tree's context menus.
  void OnContextCommand(int id);

  // Volume view: inserts the root item `nodeName` and starts the open.
  void BeginVolumeView(const std::string& parentName, const std::string& nodeName, bool logicalVolume);
  // The open-volume operation.
  void OpenVolume(const std::string& parentName, const std::string& nodeName);
  // 32822: the branches go, then the open runs again with the same names.
  void Reopen();
  // Every item goes and the root (with its text) and the branches of the
  // volume's roots are inserted again; the file list is emptied.
  void RebuildBranches();
  const std::string& openedParentName() const { return openedParentName_; }
  const std::string& openedNodeName() const { return openedNodeName_; }

  // Deletes `item` with its subtree (a branch a scan rebuilds).
  void DeleteBranch(TreeListItem* item);
  // The node a left click selected last (the file list sets its box).
  TreeListItem* lastClicked() const { return lastClicked_; }
  // The document's file list (volume views), or null.
  CRightList* fileList() const;
  // The slot of the volume's node that `item` of a volume view shows, or
  // kNoSlot (no volume, or no such node).
  std::uint32_t NodeSlot(const TreeListItem* item);
  // The view's opened volume, or null (none, or an operation works on it).
  ExtVolume* IdleVolume();
  // 32879 / 32883: the statistics text of the selected node to the frame.
  void ShowNodeStatistics();
  // Status-bar pane 1: the totals of the whole volume.
  void ShowVolumeTotals();

 private:
  void ShowFacts(TreeListItem* selected);
  void ListDirectory(TreeListItem* selected);
  void FinishOpen();

  CMainFrame& frame_;
  ViewKind kind_;
  CRightTopView* rightPane_ = nullptr;
  OperationLauncher operations_;
  std::unique_ptr<DeviceTree> deviceTree_;
  std::unique_ptr<VolumeSession> volume_;
  std::string openedParentName_;
  std::string openedNodeName_;
  bool logicalVolumeRequest_ = false;
  TreeListItem* lastClicked_ = nullptr;
};

// The right pane's list: the information list of the disk view ("Name",
// "Value") or the file list of a volume view, which shows the entries of
// one directory of the volume, loaded a page at a time as it scrolls.
class CRightList : public TreeListView {
  Q_OBJECT
 public:
  static constexpr std::size_t kPageEntries = 100;

  CRightList(ViewKind kind, QWidget* parent);
  ~CRightList() override;
  void SetLeftTree(CLeftTree* tree) { leftTree_ = tree; }

  // Empties the list and forgets its directory.
  void Clear();
  // Lists directory `slot` of `volume`: its first page of entries, with the
  // boxes set by the left node's check state (0 clear, 1 set, 2 as
  // inserted). Further pages come as the view scrolls to its last row.
  void Fill(ExtVolume& volume, std::uint32_t slot, int checkState);
  // Rows of the left tree's root: one folder row per child of `root`.
  void ShowRootRows(const TreeListModel& tree, const TreeListItem* root);
  // Adds the next page of entries; false when everything is loaded (or the
  // volume is busy with an operation).
  bool LoadNextPage();

  // Adds pages until the rows fill the window (a window with room to spare
  // shows no scroll bar to page with).
  void FillViewport();
  // Column widths: the host's shares, widened to the texts, and the widths
  // the user dragged kept.
  void SetHostWidth(int width);
  void OnUserResizedColumn(int column, int width);

  std::size_t entryCount() const { return entries_.size(); }
  std::size_t loadedCount() const { return loaded_; }
  bool allLoaded() const { return allLoaded_; }

  // After the user changed the box of `row`: a folder row sets the matching
  // subdirectory of the left tree's last clicked node, and that node takes
  // 1 (every row checked), 2 (some) or 0 (none).
  void OnRowCheckChanged(TreeListItem* row);
  // The slot of the node `row` shows, or kNoSlot.
  std::uint32_t RowSlot(const TreeListItem* row) const;

  // 32885: the total of the selected row as "%I64u Bytes".
  void ShowRowStatistics();
  void OnContextCommand(int id);

 private:
  void FitColumns();
  int ContentWidth(int column) const;
  void AddEntry(std::uint32_t slot, TreeListModel::Position position);
  int FileIcon(const std::string& name);
  void OnScrolled(int value);
  void OnRightClick(TreeListItem* hit, const QPoint& globalPos);

  ViewKind kind_;
  CLeftTree* leftTree_ = nullptr;
  ExtVolume* volume_ = nullptr;
  std::vector<std::uint32_t> entries_;  // the directory's children, in order
  std::size_t loaded_ = 0;              // entries consumed (rows added plus skipped)
  bool allLoaded_ = true;
  int checkState_ = 0;
  std::map<std::string, int> fileIcons_;  // icon name -> image index
  int nextImage_ = 2;
  int hostWidth_ = 0;
  std::map<int, int> userWidths_;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// The white pane with the picture shown while nothing is selected.
class PicturePane : public QWidget {
  Q_OBJECT
 public:
  explicit PicturePane(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
};

// Hosts exactly one CLeftTree filling it; widths follow its size. The
// device tree's columns take their shares of the width, wider where their
// texts need it (long image paths, the names of scan finds), and keep the
// widths the user dragged.
class CLeftTopView : public QWidget {
  Q_OBJECT
 public:
  CLeftTopView(CMainFrame& frame, ViewKind kind, QWidget* parent = nullptr);
  CLeftTree& tree() { return *tree_; }
  QSize sizeHint() const override { return {500, 100}; }
  void FitColumns();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitColumnsSoon();

  CLeftTree* tree_;
  int hostWidth_ = 0;
  bool fitPending_ = false;
  std::map<int, int> userWidths_;
};

// Hosts exactly one CRightList (in the disk view, the picture takes its
// place while nothing is selected).
class CRightTopView : public QWidget {
  Q_OBJECT
 public:
  CRightTopView(ViewKind kind, QWidget* parent = nullptr);
  CRightList& list() { return *list_; }
  bool PictureShown() const;

  void ShowPicture();
  void ShowInformation(const std::vector<InformationRow>& rows);
  QSize sizeHint() const override { return {100, 100}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  ViewKind kind_;
  QStackedLayout* stack_;
  CRightList* list_;
  PicturePane* picture_;
};

// The icons of the trees (16 by 16): 0 directory, 12 deleted directory,
// 13 scanned partition, the device tree's drive icons between.
std::vector<QIcon> TreeImageList();

}  // namespace ferrox
