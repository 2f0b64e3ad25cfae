/*
 * Presents a vector of sector numbers as a two-column table, building the text only when a view
 * asks for it. Append and Clear wrap their changes in the model's begin and end calls so that
 * attached views stay in step.
 */
#include "ui/dialogs/bad_sector_model.h"

namespace ferrox {

void BadSectorModel::Append(const std::vector<std::uint64_t>& sectors) {
  if (sectors.empty()) return;
  const int first = static_cast<int>(sectors_.size());
  // The last row is inclusive: with 3 rows held and 2 added, rows 3 to 4 are announced. An empty
  // batch would put last before first, hence the early return.
  beginInsertRows({}, first, first + static_cast<int>(sectors.size()) - 1);
  sectors_.insert(sectors_.end(), sectors.begin(), sectors.end());
  endInsertRows();
}

void BadSectorModel::Clear() {
  beginResetModel();
  sectors_.clear();
  endResetModel();
}

int BadSectorModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(sectors_.size());
}

int BadSectorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant BadSectorModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  if (index.column() == 0) return QStringLiteral("第%1个坏扇区").arg(index.row() + 1);
  return QString::number(sectors_[static_cast<std::size_t>(index.row())]);
}

QVariant BadSectorModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  return section == 0 ? QStringLiteral("坏扇区数目") : QStringLiteral("坏扇区扇区号");
}

}  // namespace ferrox
