/*
 * Asks for a region's start and size, each in its own unit, and hands them back in sectors.
 * accept() converts both texts with ParseRegionAmount, passes the results to CheckRegion together
 * with the disk, and stores them only when both steps succeed; until then startSector() and
 * sectorCount() stay 0. The disk is held by reference, so it must outlive the dialog.
 */
#include "ui/dialogs/create_region_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "storage/notifier.h"
#include "storage/text_format.h"
#include "tools/region.h"

namespace ferrox {
namespace {

QComboBox* UnitBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->addItems({QStringLiteral("Sec"), QStringLiteral("GB"), QStringLiteral("MB"), QStringLiteral("KB")});
  return box;
}

// The cases follow the item order in UnitBox, so the two must change together; index 0 and the -1
// of a box without a selection both give sectors.
RegionUnit UnitOf(const QComboBox* box) {
  switch (box->currentIndex()) {
    case 1: return RegionUnit::kGigabytes;
    case 2: return RegionUnit::kMegabytes;
    case 3: return RegionUnit::kKilobytes;
    default: return RegionUnit::kSectors;
  }
}

}  // namespace

CCreateRegion::CCreateRegion(const DiskSource& disk, QWidget* parent) : QDialog(parent), disk_(disk) {
  setWindowTitle(QStringLiteral("创建区域"));
  start_ = new QLineEdit(this);
  size_ = new QLineEdit(this);
  startUnit_ = UnitBox(this);
  sizeUnit_ = UnitBox(this);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("硬盘大小："), this), 0, 0);
  // Whole 512-byte sectors with the remainder dropped: 1,000,000 bytes count as 1953.
  grid->addWidget(new QLabel(QString::fromStdString(FormatSectorCount(disk.sizeBytes / 512)), this), 0, 1, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("开始："), this), 1, 0);
  grid->addWidget(start_, 1, 1);
  grid->addWidget(startUnit_, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("大小："), this), 2, 0);
  grid->addWidget(size_, 2, 1);
  grid->addWidget(sizeUnit_, 2, 2);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &CCreateRegion::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CCreateRegion::accept() {
  const auto start = ParseRegionAmount(start_->text().trimmed().toStdString(), UnitOf(startUnit_));
  const auto size = ParseRegionAmount(size_->text().trimmed().toStdString(), UnitOf(sizeUnit_));
  if (!start || !size) {
    Notify(kRegionValueWrongText, kApplicationTitle, MessageButtons::kOk, MessageIcon::kError);
    return;
  }
  // An empty string means the region is accepted; other text is the message to show.
  const std::string refusal = CheckRegion(disk_, *start, *size);
  if (!refusal.empty()) {
    Notify(refusal, kApplicationTitle, MessageButtons::kOk, MessageIcon::kError);
    return;
  }
  startSector_ = *start;
  sectorCount_ = *size;
  // Called last because it closes the dialog and signals acceptance, by which time both results
  // must be in place.
  QDialog::accept();
}

}  // namespace ferrox
