/*
 * Keeps the rows of a tree list as heap items owned by the model and reports changes of structure
 * and appearance to an optional observer. Top-level items hang off a hidden root item but store a
 * null parent, so null means top level in calls and in the items alike. Each item caches its row
 * among its siblings, which makes sibling steps and removal direct lookups; whatever edits a child
 * list must renumber it. Inserts and removals are bracketed by a call before and one after, so a
 * view can prepare while the old state still stands.
 */
#include "present/tree_list_model.h"

namespace ferrox {
namespace {
// Getters return references, so a miss needs a string that outlives the call.
const std::string kEmpty;
}  // namespace

TreeListModel::TreeListModel() = default;

// The observer is not told about this teardown.
TreeListModel::~TreeListModel() {
  for (auto* child : root_.children_) Destroy(child);
}

int TreeListModel::InsertColumn(const std::string& heading, int width) {
  columns_.push_back({heading, width});
  if (observer_) observer_->ColumnsChanged();
  return static_cast<int>(columns_.size()) - 1;
}

const std::string& TreeListModel::GetColumnHeading(int column) const {
  return column >= 0 && column < GetColumnCount() ? columns_[column].heading : kEmpty;
}

void TreeListModel::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= GetColumnCount()) return;
  columns_[column].width = width;
  if (observer_) observer_->ColumnsChanged();
}

int TreeListModel::GetColumnWidth(int column) const {
  return column >= 0 && column < GetColumnCount() ? columns_[column].width : 0;
}

std::vector<TreeListItem*>& TreeListModel::ChildList(TreeListItem* parent) {
  return parent ? parent->children_ : root_.children_;
}

const std::vector<TreeListItem*>& TreeListModel::Children(const TreeListItem* parent) const {
  return parent ? parent->children_ : root_.children_;
}

// Rows before `from` keep their numbers, since an insert or erase there shifts only what follows.
void TreeListModel::Renumber(std::vector<TreeListItem*>& list, std::size_t from) {
  for (std::size_t i = from; i < list.size(); ++i) list[i]->row_ = i;
}

TreeListItem* TreeListModel::InsertItem(const std::string& text, TreeListItem* parent, Position position) {
  auto& list = ChildList(parent);
  std::size_t row = list.size();
  // Folder items form a block at the front of the list. Inserting one into two folders and a file
  // gives row 2 and moves the file to row 3. Only items inserted with this position count as
  // folders here.
  if (position == Position::kFolder) {
    row = 0;
    while (row < list.size() && list[row]->insertedAsFolder_) ++row;
  }
  // Called before the list changes, with the row the item is about to take.
  if (observer_) observer_->BeforeInsert(parent, row);
  auto* item = new TreeListItem;
  item->parent_ = parent;
  item->texts_.push_back(text);
  item->insertedAsFolder_ = position == Position::kFolder;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(row), item);
  Renumber(list, row);
  ++count_;
  // By now the item is in place and its siblings are renumbered, but it has only its first text;
  // data, image and colour come through later setters.
  if (observer_) observer_->AfterInsert(item);
  return item;
}

void TreeListModel::SetItemText(TreeListItem* item, const std::string& text, int column) {
  if (!item || column < 0) return;
  // Texts grow on demand: setting column 4 on a new item leaves columns 1 to 3 as empty strings.
  // Columns need not have been declared with InsertColumn.
  if (item->texts_.size() <= static_cast<std::size_t>(column)) item->texts_.resize(column + 1);
  item->texts_[column] = text;
  if (observer_) observer_->Changed(item, column);
}

const std::string& TreeListModel::GetItemText(const TreeListItem* item, int column) const {
  if (!item || column < 0 || static_cast<std::size_t>(column) >= item->texts_.size()) return kEmpty;
  return item->texts_[column];
}

// The observer is not notified, as the data is not displayed.
void TreeListModel::SetItemData(TreeListItem* item, const TreeItemData& data) {
  if (item) item->data_ = data;
}

const TreeItemData& TreeListModel::GetItemData(const TreeListItem* item) const {
  static const TreeItemData kNoData;
  return item ? item->data_ : kNoData;
}

DeviceNodeKind TreeListModel::GetDeviceKind(const TreeListItem* item) const {
  const auto* kind = std::get_if<DeviceNodeKind>(&GetItemData(item));
  return kind ? *kind : DeviceNodeKind::kNone;
}

const VolumeNodeRef* TreeListModel::GetNodeRef(const TreeListItem* item) const {
  // Null as well when the item carries a device kind or nothing; the pointer leads into the item's
  // own data and goes stale when that is replaced.
  return std::get_if<VolumeNodeRef>(&GetItemData(item));
}

void TreeListModel::SetItemImage(TreeListItem* item, int image) {
  if (!item) return;
  item->image_ = image;
  if (observer_) observer_->Changed(item, -1);
}

void TreeListModel::SetItemTextColor(TreeListItem* item, std::uint32_t color) {
  if (!item) return;
  item->textColor_ = color;
  if (observer_) observer_->Changed(item, -1);
}

void TreeListModel::SetCheck(TreeListItem* item, int state) {
  // Other states are ignored and the old one stays.
  if (!item || state < 0 || state > 2) return;
  item->check_ = state;
  if (observer_) observer_->Changed(item, -1);
}

TreeListItem* TreeListModel::GetRootItem() const {
  return root_.children_.empty() ? nullptr : root_.children_.front();
}

TreeListItem* TreeListModel::GetChildItem(const TreeListItem* item) const {
  const auto& list = Children(item);
  return list.empty() ? nullptr : list.front();
}

TreeListItem* TreeListModel::GetNextSiblingItem(const TreeListItem* item) const {
  if (!item) return nullptr;
  // A null parent leads to the top-level list, so top-level items have siblings like the rest.
  const auto& list = Children(item->parent_);
  return item->row_ + 1 < list.size() ? list[item->row_ + 1] : nullptr;
}

TreeListItem* TreeListModel::GetPrevSiblingItem(const TreeListItem* item) const {
  if (!item || item->row_ == 0) return nullptr;
  return Children(item->parent_)[item->row_ - 1];
}

// Relation 1 means the next sibling; other values give null.
TreeListItem* TreeListModel::GetNextItem(const TreeListItem* item, int relation) const {
  return relation == 1 ? GetNextSiblingItem(item) : nullptr;
}

void TreeListModel::SelectItem(TreeListItem* item) { selected_ = item; }

void TreeListModel::Expand(TreeListItem* item, bool expand) {
  if (!item) return;
  item->expanded_ = expand;
  if (observer_) observer_->Changed(item, -1);
}

// Frees the subtree, children before their parent, without unlinking the item from its parent's
// list; the caller does that. The selection is dropped if it lies anywhere in the subtree, so it
// cannot point to a freed item.
void TreeListModel::Destroy(TreeListItem* item) {
  for (auto* child : item->children_) Destroy(child);
  if (selected_ == item) selected_ = nullptr;
  --count_;
  delete item;
}

void TreeListModel::DeleteItem(TreeListItem* item) {
  if (!item) return;
  // The item is still linked and readable here, so a view can work out its parent and row.
  if (observer_) observer_->BeforeRemove(item);
  auto& list = ChildList(item->parent_);
  const std::size_t row = item->row_;
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(row));
  // The items after the gap each move up one row.
  Renumber(list, row);
  Destroy(item);
  if (observer_) observer_->AfterRemove();
}

void TreeListModel::DeleteAllItems() {
  if (observer_) observer_->BeforeReset();
  // Destroy leaves the root's list full of dead pointers, so the clear must follow; it also brings
  // the count back to 0. Columns stay.
  for (auto* child : root_.children_) Destroy(child);
  root_.children_.clear();
  selected_ = nullptr;
  if (observer_) observer_->AfterReset();
}

int TreeListModel::Depth(const TreeListItem* item) const {
  // Starts at -1 so that a top-level item, counted once, gives 0; a null item gives -1.
  int depth = -1;
  for (; item; item = item->parent_) ++depth;
  return depth;
}

}  // namespace ferrox
