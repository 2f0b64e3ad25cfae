/*
 * Asks for a head count and a scan mode and keeps the answer in choice_. The constructor files the
 * controls under their ids in controls_, and OnOk finds them there again through Control. OnOk
 * fills choice_ before it accepts, so Choice() holds the user's answer only after OK; cancelling
 * leaves choice_ untouched.
 */
#include "ui/dialogs/scan_partition_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

namespace ferrox {
namespace {

constexpr int kHeadsBox = 1040;
constexpr int kCylinderRadio = 1037;
constexpr int kSectorRadio = 1038;
constexpr int kOkButton = 1;
constexpr int kCancelButton = 2;
// The combo box is filled from this array and HeadsOfEntry maps an index back through it, so a
// change here reaches both.
constexpr std::array<std::uint32_t, 6> kUsualHeads = {255, 240, 128, 64, 32, 16};

}  // namespace

// Index 0 gives 255, index 5 gives 16 and index 6, one past the array, gives `seventh`. An index
// of -1, which a combo box reports when nothing is selected, gives 0.
std::uint32_t HeadsOfEntry(int index, std::uint32_t seventh) {
  if (index >= 0 && index < static_cast<int>(kUsualHeads.size())) return kUsualHeads[static_cast<std::size_t>(index)];
  return index == static_cast<int>(kUsualHeads.size()) ? seventh : 0;
}

CScanPartitionDlg::CScanPartitionDlg(std::uint32_t presetHeads, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("扫描丢失磁盘分区"));
  auto* layout = new QVBoxLayout(this);

  auto* headsRow = new QHBoxLayout;
  auto* headsLabel = new QLabel(QStringLiteral("磁头数:"), this);
  auto* heads = new QComboBox(this);
  heads->setObjectName(QStringLiteral("c%1").arg(kHeadsBox));
  // Stays -1 while no usual count matches. A preset of 64 selects entry 3 and the box keeps six
  // entries; a preset of 63 is appended as entry 6 and selected.
  int selected = -1;
  for (std::size_t i = 0; i < kUsualHeads.size(); ++i) {
    heads->addItem(QString::number(kUsualHeads[i]));
    if (kUsualHeads[i] == presetHeads) selected = static_cast<int>(i);
  }
  if (selected < 0) {
    heads->addItem(QString::number(presetHeads));
    selected = heads->count() - 1;
  }
  heads->setCurrentIndex(selected);
  controls_[kHeadsBox] = heads;
  headsRow->addWidget(headsLabel);
  headsRow->addWidget(heads, 1);
  layout->addLayout(headsRow);

  auto* modes = new QGroupBox(this);
  auto* modeRow = new QHBoxLayout(modes);
  auto* group = new QButtonGroup(this);
  for (auto [id, text] : {std::pair{kCylinderRadio, "柱面"}, {kSectorRadio, "扇区"}}) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), modes);
    radio->setObjectName(QStringLiteral("c%1").arg(id));
    modeRow->addWidget(radio);
    group->addButton(radio, id);
    controls_[id] = radio;
  }
  // One mode is checked from the start and the exclusive group keeps it that way, so OnOk can
  // decide by the sector button alone.
  qobject_cast<QRadioButton*>(controls_[kCylinderRadio])->setChecked(true);
  layout->addWidget(modes);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  ok->setObjectName(QStringLiteral("c%1").arg(kOkButton));
  cancel->setObjectName(QStringLiteral("c%1").arg(kCancelButton));
  ok->setDefault(true);
  controls_[kOkButton] = ok;
  controls_[kCancelButton] = cancel;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &CScanPartitionDlg::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// An id that was not filed gives nullptr instead of adding an empty map entry, as operator[]
// would.
QWidget* CScanPartitionDlg::Control(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

QComboBox* CScanPartitionDlg::HeadsBox() const { return qobject_cast<QComboBox*>(Control(kHeadsBox)); }

void CScanPartitionDlg::OnOk() {
  QComboBox* heads = HeadsBox();
  const int index = heads->currentIndex();
  // The seventh entry exists only for an unusual preset, so its text is read only when the box has
  // more than six entries. With a preset of 63 left selected, the text "63" is turned back into a
  // number and becomes the result.
  const std::uint32_t seventh = heads->count() > static_cast<int>(kUsualHeads.size())
                                    ? heads->itemText(static_cast<int>(kUsualHeads.size())).toUInt()
                                    : 0;
  choice_.heads = HeadsOfEntry(index, seventh);
  choice_.mode = qobject_cast<QRadioButton*>(Control(kSectorRadio))->isChecked() ? 1 : 0;
  accept();
}

}  // namespace ferrox
