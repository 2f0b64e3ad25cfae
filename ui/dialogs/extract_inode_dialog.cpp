/*
 * Collects what to extract in one of three modes: a run of inodes, a run of sectors, or a custom
 * choice that has no fields here. Radios, labels, edits and buttons are kept in controls_ under
 * numeric ids, which also form their object names ("c" plus the id). Clicking a radio enables the
 * fields of its mode, and OnOk copies the state into choice_ before the dialog closes.
 */
#include "ui/dialogs/extract_inode_dialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace ferrox {
namespace {

constexpr int kInodeRadio = 1103;
constexpr int kSectorRadio = 1104;
constexpr int kCustomRadio = 1109;
// An edit and its label are listed together so that they are enabled as one. Each id in these two
// lists must be in controls_ before EnableFor runs, as it calls through the pointer it looks up.
constexpr int kInodeControls[] = {1101, 1102, 1105, 1106};
constexpr int kSectorControls[] = {1032, 1033, 1107, 1108};

std::uint64_t NumberIn(const QWidget* control) {
  const auto* edit = qobject_cast<const QLineEdit*>(control);
  // Empty text gives 0, and so does a number past 64 bits: twenty nines pass the validator but
  // read as 0, not as the largest value.
  return edit ? edit->text().toULongLong() : 0;
}

std::uint32_t Clamp32(std::uint64_t value) {
  // Saturates instead of dropping the high bits: 4294967297 becomes 4294967295, where a plain cast
  // would give 1.
  return value > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(value);
}

}  // namespace

CExtractInodeDlg::CExtractInodeDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("提取INODE"));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(this);
  auto* radios = new QHBoxLayout(group);
  auto* buttons = new QButtonGroup(this);
  for (auto [id, text] : {std::pair{kInodeRadio, "inode"}, {kSectorRadio, "扇区"}, {kCustomRadio, "自定义inode"}}) {
    auto* radio = new QRadioButton(QString::fromUtf8(text), group);
    radio->setObjectName(QStringLiteral("c%1").arg(id));
    radios->addWidget(radio);
    buttons->addButton(radio, id);
    controls_[id] = radio;
    connect(radio, &QRadioButton::clicked, this, [this, id = id] { EnableFor(id); });
  }
  layout->addWidget(group);
  auto* fields = new QGridLayout;
  layout->addLayout(fields);
  // AddField runs as an argument, before this body, so the label is already in controls_ when it
  // is looked up here.
  const auto place = [&](int row, int column, QLineEdit* edit, int labelId) {
    fields->addWidget(controls_[labelId], row, column);
    fields->addWidget(edit, row, column + 1);
  };
  place(0, 0, AddField(1101, 1105, "inode号：", QStringLiteral("1")), 1105);
  place(0, 2, AddField(1102, 1106, "数目：", QStringLiteral("1")), 1106);
  place(1, 0, AddField(1032, 1107, "扇区号：", QStringLiteral("0")), 1107);
  place(1, 2, AddField(1033, 1108, "数目：", QStringLiteral("0")), 1108);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  ok->setObjectName(QStringLiteral("c1099"));
  cancel->setObjectName(QStringLiteral("c1100"));
  controls_[1099] = ok;
  controls_[1100] = cancel;
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &CExtractInodeDlg::OnOk);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  qobject_cast<QRadioButton*>(controls_[kInodeRadio])->setChecked(true);
  // setChecked does not emit clicked, so the connected handler has not run and the first enabling
  // is done directly.
  EnableFor(kInodeRadio);
}

QLineEdit* CExtractInodeDlg::AddField(int editId, int labelId, const char* label, const QString& initial) {
  auto* text = new QLabel(QString::fromUtf8(label), this);
  text->setObjectName(QStringLiteral("c%1").arg(labelId));
  controls_[labelId] = text;
  auto* edit = new QLineEdit(initial, this);
  edit->setObjectName(QStringLiteral("c%1").arg(editId));
  // Whole numbers only, as the fields are exchanged as integers.
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,20}")), edit));
  controls_[editId] = edit;
  return edit;
}

QWidget* CExtractInodeDlg::Control(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

void CExtractInodeDlg::ChooseRadio(int id) {
  // Uses click() rather than setChecked() so that clicked is emitted and EnableFor follows; an id
  // that is unknown or not a radio's is ignored.
  if (auto* radio = qobject_cast<QRadioButton*>(Control(id))) radio->click();
}

void CExtractInodeDlg::EnableFor(int radio) {
  // With the custom radio neither comparison holds, so both groups of fields are disabled.
  for (int id : kInodeControls) controls_[id]->setEnabled(radio == kInodeRadio);
  for (int id : kSectorControls) controls_[id]->setEnabled(radio == kSectorRadio);
}

void CExtractInodeDlg::OnOk() {
  // Stays -1 if no radio is checked.
  choice_.choice = -1;
  if (qobject_cast<QRadioButton*>(controls_[kInodeRadio])->isChecked()) choice_.choice = 0;
  if (qobject_cast<QRadioButton*>(controls_[kSectorRadio])->isChecked()) choice_.choice = 1;
  if (qobject_cast<QRadioButton*>(controls_[kCustomRadio])->isChecked()) choice_.choice = 2;
  // All four numbers are read whatever the mode, disabled fields included, so choice decides which
  // pair counts. Only the first sector keeps its full 64 bits.
  choice_.firstInode = Clamp32(NumberIn(controls_[1101]));
  choice_.inodeCount = Clamp32(NumberIn(controls_[1102]));
  choice_.firstSector = NumberIn(controls_[1032]);
  choice_.sectorCount = Clamp32(NumberIn(controls_[1033]));
  accept();
}

}  // namespace ferrox
