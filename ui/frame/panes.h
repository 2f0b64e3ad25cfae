#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "ui/frame/operation_launcher.h"
#include "ui/frame/volume_session.h"
#include "ui/treelist/tree_list_view.h"
#include "volumes/device_tree.h"

class QStackedLayout;

namespace ferrox {

class CMainFrame;
class CRightTopView;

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
  OperationLauncher& operations() { return operations_; }
  DeviceTree* deviceTree() { return deviceTree_.get(); }
  VolumeSession* volume() { return volume_.get(); }
  void SetRightPane(CRightTopView* pane) { rightPane_ = pane; }

  // The click, double click and right click of either view.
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
  const std::string& openedParentName() const { return openedParentName_; }
  const std::string& openedNodeName() const { return openedNodeName_; }

 private:
  void ShowFacts(TreeListItem* selected);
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
// "Value") or the file list of a volume view.
class CRightList : public TreeListView {
  Q_OBJECT
 public:
  CRightList(ViewKind kind, QWidget* parent);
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

// Hosts exactly one CLeftTree filling it; widths follow its size.
class CLeftTopView : public QWidget {
  Q_OBJECT
 public:
  CLeftTopView(CMainFrame& frame, ViewKind kind, QWidget* parent = nullptr);
  CLeftTree& tree() { return *tree_; }
  QSize sizeHint() const override { return {500, 100}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CLeftTree* tree_;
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
