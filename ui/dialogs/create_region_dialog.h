#pragma once

#include <QDialog>
#include <cstdint>

#include "storage/disk_source.h"

class QComboBox;
class QLineEdit;

namespace ferrox {

// Dialog 150 "创建区域": start and size of a region with their units,
// checked against the disk before it closes with "确定".
class CCreateRegion : public QDialog {
  Q_OBJECT
 public:
  explicit CCreateRegion(const DiskSource& disk, QWidget* parent = nullptr);

  QLineEdit* startEdit() const { return start_; }
  QLineEdit* sizeEdit() const { return size_; }
  QComboBox* startUnit() const { return startUnit_; }
  QComboBox* sizeUnit() const { return sizeUnit_; }

  // "确定": converts and checks both values; a refusal shows its message
  // and keeps the dialog open.
  void accept() override;

  std::uint64_t startSector() const { return startSector_; }
  std::uint64_t sectorCount() const { return sectorCount_; }

 private:
  const DiskSource& disk_;
  QLineEdit* start_;
  QLineEdit* size_;
  QComboBox* startUnit_;
  QComboBox* sizeUnit_;
  std::uint64_t startSector_ = 0;
  std::uint64_t sectorCount_ = 0;
};

}  // namespace ferrox
