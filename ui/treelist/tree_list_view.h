#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <QTreeView>
#include <vector>

#include "present/tree_list_model.h"

namespace ferrox {

// Presents a TreeListModel to Qt's views: follows its observer hooks and
// shows column texts, icons, text colours and check boxes.
class TreeListItemModel : public QAbstractItemModel, public TreeListObserver {
  Q_OBJECT
 public:
  explicit TreeListItemModel(TreeListModel& items, QObject* parent = nullptr);
  ~TreeListItemModel() override;

  void SetCheckBoxes(bool on);
  void SetImageList(std::vector<QIcon> icons);
  // Appends one icon (no item refers to it yet, so nothing is redrawn).
  int AddImage(const QIcon& icon);

  TreeListItem* ItemFor(const QModelIndex& index) const;
  QModelIndex IndexFor(const TreeListItem* item, int column = 0) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // TreeListObserver
  void BeforeInsert(TreeListItem* parent, std::size_t row) override;
  void AfterInsert(TreeListItem* item) override;
  void Changed(TreeListItem* item, int column) override;
  void BeforeRemove(TreeListItem* item) override;
  void AfterRemove() override;
  void BeforeReset() override;
  void AfterReset() override;
  void ColumnsChanged() override;

 signals:
  void ColumnWidthsChanged();
  void ExpansionChanged(const QModelIndex& index, bool expanded);
  // The user changed the box of `item` (mouse or keyboard).
  void CheckToggled(TreeListItem* item);

 private:
  TreeListModel& items_;
  std::vector<QIcon> icons_;
  bool checkBoxes_ = false;
  int shownColumns_ = 0;
};

// The tree-list control: a QTreeView over its own TreeListModel. Column
// widths, selection and expansion follow the model.
class TreeListView : public QTreeView {
  Q_OBJECT
 public:
  explicit TreeListView(QWidget* parent = nullptr);
  ~TreeListView() override;

  TreeListModel& items() { return items_; }
  const TreeListModel& items() const { return items_; }
  TreeListItemModel& itemModel() { return *adapter_; }

  void SetCheckBoxes(bool on) { adapter_->SetCheckBoxes(on); }
  void SetImageList(std::vector<QIcon> icons) { adapter_->SetImageList(std::move(icons)); }
  int AddImage(const QIcon& icon) { return adapter_->AddImage(icon); }

  // The item under a point of the viewport, or null.
  TreeListItem* HitTest(const QPoint& point) const;
  // Rows that fit in the window.
  int GetCountPerPage() const;
  // Selects `item` (null clears) in the model and the view.
  void Select(TreeListItem* item);

 signals:
  void LeftButtonDown(TreeListItem* hit);
  // Left button up, after the selection moved; the selected item or null.
  void Clicked(TreeListItem* selected);
  void DoubleClicked(TreeListItem* selected);
  // Right button up on `hit` (null: no item under the point).
  void RightClicked(TreeListItem* hit, const QPoint& globalPos);
  // The user changed the box of `item`.
  void CheckToggled(TreeListItem* item);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void ApplyColumnWidths();
  void OnCurrentChanged(const QModelIndex& current);

  TreeListModel items_;
  TreeListItemModel* adapter_;
};

// 0x00BBGGRR (the model's colours) to a QColor.
QColor ColorFromRgbWord(std::uint32_t color);

}  // namespace ferrox
