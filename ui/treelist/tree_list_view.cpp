/*
 * Connects a TreeListModel to a QTreeView. The adapter turns the model's observer hooks into Qt's
 * begin/end and changed signals, and answers Qt's queries straight from the model, with each index
 * carrying its item pointer. The view sends current-row and expansion changes back to the model
 * and applies the model's widths and expansion to itself. Both directions can trigger each other,
 * so the expansion handlers compare states before acting. The model must outlive the adapter,
 * which registers as its observer on construction and unregisters on destruction.
 */
#include "ui/treelist/tree_list_view.h"

#include <QHeaderView>
#include <QMouseEvent>

namespace ferrox {

// Red is in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor ColorFromRgbWord(std::uint32_t color) {
  return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                static_cast<int>((color >> 16) & 0xFF));
}

TreeListItemModel::TreeListItemModel(TreeListModel& items, QObject* parent)
    : QAbstractItemModel(parent), items_(items), shownColumns_(items.GetColumnCount()) {
  items_.SetObserver(this);
}

TreeListItemModel::~TreeListItemModel() { items_.SetObserver(nullptr); }

void TreeListItemModel::SetCheckBoxes(bool on) {
  // Check boxes affect the flags and data of every row, so the whole model is reset.
  beginResetModel();
  checkBoxes_ = on;
  endResetModel();
}

void TreeListItemModel::SetImageList(std::vector<QIcon> icons) {
  beginResetModel();
  icons_ = std::move(icons);
  endResetModel();
}

int TreeListItemModel::AddImage(const QIcon& icon) {
  icons_.push_back(icon);
  // The returned position is the image number that data() looks up in icons_.
  return static_cast<int>(icons_.size()) - 1;
}

// An invalid index gives null, which stands for the invisible root in calls such as Children;
// IndexFor does the reverse.
TreeListItem* TreeListItemModel::ItemFor(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TreeListItem*>(index.internalPointer()) : nullptr;
}

QModelIndex TreeListItemModel::IndexFor(const TreeListItem* item, int column) const {
  if (!item) return {};
  // The row is looked up from the item at call time, so an index made before an insertion or
  // removal must not be kept as a plain value.
  return createIndex(static_cast<int>(item->row()), column, const_cast<TreeListItem*>(item));
}

QModelIndex TreeListItemModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= columnCount()) return {};
  const auto& children = items_.Children(ItemFor(parent));
  if (static_cast<std::size_t>(row) >= children.size()) return {};
  return createIndex(row, column, children[static_cast<std::size_t>(row)]);
}

QModelIndex TreeListItemModel::parent(const QModelIndex& child) const {
  const TreeListItem* item = ItemFor(child);
  return item ? IndexFor(item->parent()) : QModelIndex();
}

int TreeListItemModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children; the other cells of a row report none.
  if (parent.column() > 0) return 0;
  return static_cast<int>(items_.Children(ItemFor(parent)).size());
}

// At least one column is reported even when the model has none, so index() can still address rows.
int TreeListItemModel::columnCount(const QModelIndex&) const { return std::max(1, shownColumns_); }

QVariant TreeListItemModel::data(const QModelIndex& index, int role) const {
  const TreeListItem* item = ItemFor(index);
  if (!item) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(items_.GetItemText(item, index.column()));
    case Qt::DecorationRole: {
      const int image = items_.GetItemImage(item);
      // An image number that is negative or beyond the list shows no icon.
      if (index.column() == 0 && image >= 0 && static_cast<std::size_t>(image) < icons_.size()) return icons_[image];
      return {};
    }
    case Qt::ForegroundRole: {
      const std::uint32_t color = items_.GetItemTextColor(item);
      // Colour 0 means "not set" and leaves the view's own text colour, so a black of 0 cannot be
      // asked for explicitly.
      return color ? QVariant(ColorFromRgbWord(color)) : QVariant();
    }
    case Qt::CheckStateRole:
      if (!checkBoxes_ || index.column() != 0) return {};
      // The model's numbers differ from Qt's enum, where 1 is partially checked and 2 is checked,
      // so they are mapped by name and not cast.
      switch (items_.GetCheck(item)) {
        case 1: return Qt::Checked;
        case 2: return Qt::PartiallyChecked;
        default: return Qt::Unchecked;
      }
    default:
      return {};
  }
}

bool TreeListItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  TreeListItem* item = ItemFor(index);
  if (!item || role != Qt::CheckStateRole || !checkBoxes_) return false;
  const auto state = static_cast<Qt::CheckState>(value.toInt());
  items_.SetCheck(item, state == Qt::Checked ? 1 : state == Qt::PartiallyChecked ? 2 : 0);
  // Emitted only on this path, which the view's edits take; a SetCheck made directly on the model
  // does not emit it.
  emit CheckToggled(item);
  return true;
}

Qt::ItemFlags TreeListItemModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (checkBoxes_ && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QVariant TreeListItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return QString::fromStdString(items_.GetColumnHeading(section));
}

void TreeListItemModel::BeforeInsert(TreeListItem* parent, std::size_t row) {
  // Qt needs the announcement before the row exists, with first and last equal for a single row;
  // AfterInsert closes it.
  beginInsertRows(IndexFor(parent), static_cast<int>(row), static_cast<int>(row));
}

void TreeListItemModel::AfterInsert(TreeListItem*) { endInsertRows(); }

// A negative column means the whole row, and only then is the expansion state passed on: with
// three columns, -1 reports 0 to 2.
void TreeListItemModel::Changed(TreeListItem* item, int column) {
  const int first = column < 0 ? 0 : column;
  const int last = column < 0 ? columnCount() - 1 : column;
  if (column >= columnCount()) return;  // a hidden key text beyond the shown columns
  emit dataChanged(IndexFor(item, first), IndexFor(item, last));
  if (column < 0) emit ExpansionChanged(IndexFor(item), items_.IsExpanded(item));
}

void TreeListItemModel::BeforeRemove(TreeListItem* item) {
  // Row and parent are read while the item is still in the tree; AfterRemove gets no item to ask.
  const int row = static_cast<int>(item->row());
  beginRemoveRows(IndexFor(item->parent()), row, row);
}

void TreeListItemModel::AfterRemove() { endRemoveRows(); }
void TreeListItemModel::BeforeReset() { beginResetModel(); }
void TreeListItemModel::AfterReset() { endResetModel(); }

void TreeListItemModel::ColumnsChanged() {
  // The cached count changes only inside a reset, so Qt never sees columnCount() change
  // unannounced. With an equal count, refreshing the headings is enough.
  if (items_.GetColumnCount() != shownColumns_) {
    beginResetModel();
    shownColumns_ = items_.GetColumnCount();
    endResetModel();
  } else {
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, shownColumns_ - 1));
  }
  emit ColumnWidthsChanged();
}

TreeListView::TreeListView(QWidget* parent) : QTreeView(parent), adapter_(new TreeListItemModel(items_, this)) {
  setModel(adapter_);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setExpandsOnDoubleClick(true);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(QHeaderView::Interactive);
  connect(adapter_, &TreeListItemModel::ColumnWidthsChanged, this, &TreeListView::ApplyColumnWidths);
  connect(adapter_, &TreeListItemModel::CheckToggled, this, &TreeListView::CheckToggled);
  // A reset makes the header set up its sections again, so widths and hidden columns are
  // reapplied.
  connect(adapter_, &QAbstractItemModel::modelReset, this, &TreeListView::ApplyColumnWidths);
  connect(adapter_, &TreeListItemModel::ExpansionChanged, this,
          [this](const QModelIndex& index, bool expanded) {
            // Acting only on a difference stops the loop of model to view and back through the
            // expanded and collapsed signals.
            if (isExpanded(index) != expanded) setExpanded(index, expanded);
          });
  // Must come after setModel, which gives the view a new selection model; an earlier connection
  // would be to the old one.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current, const QModelIndex&) { OnCurrentChanged(current); });
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
    if (TreeListItem* item = adapter_->ItemFor(index); item && !items_.IsExpanded(item)) items_.Expand(item, true);
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
    if (TreeListItem* item = adapter_->ItemFor(index); item && items_.IsExpanded(item)) items_.Expand(item, false);
  });
}

// The adapter goes first: it unhooks itself from the model it observes.
TreeListView::~TreeListView() {
  setModel(nullptr);
  // Left to its QObject parent, the adapter would be deleted after the member items_ and its
  // destructor would call into a destroyed model.
  delete adapter_;
}

void TreeListView::ApplyColumnWidths() {
  for (int column = 0; column < items_.GetColumnCount(); ++column) {
    const int width = items_.GetColumnWidth(column);
    // Width 0 or less hides a column: widths 120, 0, 80 show columns 0 and 2.
    setColumnHidden(column, width <= 0);
    if (width > 0) setColumnWidth(column, width);
  }
}

void TreeListView::OnCurrentChanged(const QModelIndex& current) { items_.SelectItem(adapter_->ItemFor(current)); }

TreeListItem* TreeListView::HitTest(const QPoint& point) const { return adapter_->ItemFor(indexAt(point)); }

int TreeListView::GetCountPerPage() const {
  // With no rows the size hint is -1, so the font height plus 4 stands in. A viewport of 205 with
  // rows of 20 gives 10; a partly visible row is not counted.
  const int rowHeight = std::max(1, sizeHintForRow(0) > 0 ? sizeHintForRow(0) : fontMetrics().height() + 4);
  return std::max(1, viewport()->height() / rowHeight);
}

void TreeListView::Select(TreeListItem* item) {
  if (!item) {
    selectionModel()->clear();
    items_.SelectItem(nullptr);
    return;
  }
  const QModelIndex index = adapter_->IndexFor(item);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // Set directly as well, because currentChanged is not emitted when the index is already current.
  items_.SelectItem(item);
}

void TreeListView::mousePressEvent(QMouseEvent* event) {
  // Sent before the base class handles the press, so receivers still see the previous selection.
  if (event->button() == Qt::LeftButton) emit LeftButtonDown(HitTest(event->position().toPoint()));
  if (event->button() == Qt::RightButton) {
    // The right button selects the row it hits, so the menu acts on it.
    if (TreeListItem* hit = HitTest(event->position().toPoint())) Select(hit);
    return;
  }
  QTreeView::mousePressEvent(event);
}

void TreeListView::mouseReleaseEvent(QMouseEvent* event) {
  QTreeView::mouseReleaseEvent(event);
  // Reports the model's selected item, which need not be under the pointer; the right button below
  // reports the item actually hit.
  if (event->button() == Qt::LeftButton) emit Clicked(items_.GetSelectedItem());
  if (event->button() == Qt::RightButton)
    emit RightClicked(HitTest(event->position().toPoint()), event->globalPosition().toPoint());
}

void TreeListView::keyPressEvent(QKeyEvent* event) {
  const TreeListItem* before = items_.GetSelectedItem();
  QTreeView::keyPressEvent(event);
  // A selection moved by the keyboard counts as a click on the new item.
  if (items_.GetSelectedItem() != before) emit Clicked(items_.GetSelectedItem());
}

void TreeListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base class goes first, so any expanding or collapsing it does is finished before receivers
  // hear of the double click.
  QTreeView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) emit DoubleClicked(items_.GetSelectedItem());
}

}  // namespace ferrox
