#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "present/tree_item_data.h"

namespace ferrox {

// One row of a tree list: a text per column, an icon index, a text colour,
// a check state, the typed data of what it shows and its place among its
// siblings. Handles stay valid until
// the item (or an ancestor) is deleted.
class TreeListItem {
 public:
  TreeListItem* parent() const { return parent_; }
  std::size_t row() const { return row_; }
  const std::vector<TreeListItem*>& children() const { return children_; }

 private:
  friend class TreeListModel;
  TreeListItem* parent_ = nullptr;
  std::size_t row_ = 0;
  std::vector<TreeListItem*> children_;
  std::vector<std::string> texts_;
  TreeItemData data_;
  int image_ = -1;
  std::uint32_t textColor_ = 0;  // 0x00BBGGRR like the window system's colours; 0 black
  int check_ = 0;                // 0 unchecked, 1 checked, 2 partly checked
  bool insertedAsFolder_ = false;
  bool expanded_ = false;
};

// Told about every change, so that a view (the Qt one, or none) can follow.
class TreeListObserver {
 public:
  virtual ~TreeListObserver() = default;
  virtual void BeforeInsert(TreeListItem* parent, std::size_t row) = 0;
  virtual void AfterInsert(TreeListItem* item) = 0;
  virtual void Changed(TreeListItem* item, int column) = 0;  // column -1: not a text
  virtual void BeforeRemove(TreeListItem* item) = 0;
  virtual void AfterRemove() = 0;
  virtual void BeforeReset() = 0;
  virtual void AfterReset() = 0;
  virtual void ColumnsChanged() = 0;
};

// The tree-list control as a plain model: the device tree, the volume tree,
// the file list and the information list are built on it, with or without
// a window.
class TreeListModel {
 public:
  enum class Position {
    kLast,    // after every child
    kFolder,  // after the children inserted as folders, before the others
  };
  static constexpr std::uint32_t kRed = 255;
  // 0x00BBGGRR like kRed: orange, for what could not be read whole.
  static constexpr std::uint32_t kOrange = 0x0080FF;

  TreeListModel();
  ~TreeListModel();
  TreeListModel(const TreeListModel&) = delete;
  TreeListModel& operator=(const TreeListModel&) = delete;

  void SetObserver(TreeListObserver* observer) { observer_ = observer; }

  // Columns, numbered from 0 in insertion order.
  int InsertColumn(const std::string& heading, int width = 100);
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  const std::string& GetColumnHeading(int column) const;
  void SetColumnWidth(int column, int width);
  int GetColumnWidth(int column) const;

  // Inserts an item under `parent` (null: top level). Returns the new item.
  TreeListItem* InsertItem(const std::string& text, TreeListItem* parent = nullptr,
                           Position position = Position::kLast);

  void SetItemText(TreeListItem* item, const std::string& text, int column = 0);
  // The text stored for that column, or "".
  const std::string& GetItemText(const TreeListItem* item, int column = 0) const;
  // What the item shows, for the code that acts on it; no view shows it.
  void SetItemData(TreeListItem* item, const TreeItemData& data);
  const TreeItemData& GetItemData(const TreeListItem* item) const;
  // The node kind of a device-tree item (kNone for no item or other data).
  DeviceNodeKind GetDeviceKind(const TreeListItem* item) const;
  // The node reference of a volume-tree item or file-list row, or null.
  const VolumeNodeRef* GetNodeRef(const TreeListItem* item) const;
  void SetItemImage(TreeListItem* item, int image);
  int GetItemImage(const TreeListItem* item) const { return item ? item->image_ : -1; }
  void SetItemTextColor(TreeListItem* item, std::uint32_t color);
  std::uint32_t GetItemTextColor(const TreeListItem* item) const { return item ? item->textColor_ : 0; }
  void SetCheck(TreeListItem* item, int state);
  int GetCheck(const TreeListItem* item) const { return item ? item->check_ : 0; }

  // Navigation; null means none.
  TreeListItem* GetRootItem() const;
  TreeListItem* GetChildItem(const TreeListItem* item) const;
  TreeListItem* GetNextSiblingItem(const TreeListItem* item) const;
  TreeListItem* GetPrevSiblingItem(const TreeListItem* item) const;
  TreeListItem* GetParentItem(const TreeListItem* item) const { return item ? item->parent_ : nullptr; }
  TreeListItem* GetNextItem(const TreeListItem* item, int relation = 1) const;
  // Items under `parent` (null: top level) in order.
  const std::vector<TreeListItem*>& Children(const TreeListItem* parent) const;

  TreeListItem* GetSelectedItem() const { return selected_; }
  void SelectItem(TreeListItem* item);
  std::size_t GetItemCount() const { return count_; }

  void Expand(TreeListItem* item, bool expand = true);
  bool IsExpanded(const TreeListItem* item) const { return item && item->expanded_; }

  // Removes the item with its subtree / every item.
  void DeleteItem(TreeListItem* item);
  void DeleteAllItems();

  // Depth of an item: 0 at top level.
  int Depth(const TreeListItem* item) const;

 private:
  struct Column {
    std::string heading;
    int width;
  };
  std::vector<TreeListItem*>& ChildList(TreeListItem* parent);
  void Destroy(TreeListItem* item);
  void Renumber(std::vector<TreeListItem*>& list, std::size_t from);

  TreeListItem root_;
  std::vector<Column> columns_;
  TreeListItem* selected_ = nullptr;
  std::size_t count_ = 0;
  TreeListObserver* observer_ = nullptr;
};

}  // namespace ferrox
