#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

namespace ferrox {

// The rows of the imaging dialog's bad-sector list: "第%d个坏扇区" with the
// row's 1-based number, and the sector number in decimal. Kept as numbers,
// so a failing disk with many bad sectors costs eight bytes a row.
class BadSectorModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void Append(const std::vector<std::uint64_t>& sectors);
  void Clear();
  const std::vector<std::uint64_t>& sectors() const { return sectors_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<std::uint64_t> sectors_;
};

}  // namespace ferrox
