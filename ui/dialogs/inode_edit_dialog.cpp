/*
 * Shows one inode's fields in boxes, lets the user change them and hands the edited inode bytes
 * back as the result. ShowInode reads an inode into record_, decodes it into shown_ and fills the
 * boxes; ReadBoxes goes the other way, with shown_ supplying what a box does not. OnExtract writes
 * the edits into a copy of record_, so number_, record_ and shown_ must always describe the same
 * inode. Two pages, block pointers and extent tree, present the same bytes, and one of them is
 * visible at a time.
 */
#include "ui/dialogs/inode_edit_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

#include "extfs/ext_volume.h"
#include "extfs/inode.h"
#include "storage/text_format.h"

namespace ferrox {
namespace {

constexpr int kNumberBox = 1030;
constexpr int kTypeBox = 1031;
constexpr int kSizeBox = 1032;
constexpr int kDeletionBox = 1033;
constexpr int kLinksBox = 1034;
constexpr int kSectorsBox = 1035;
constexpr int kExtentsBox = 1036;
constexpr int kFirstPointerBox = 1037;  // .. 1051
constexpr int kFirstPointerLabel = 1135;
constexpr int kMagicBox = 1113;  // magic, entries, max, depth, generation: 1113 .. 1117
constexpr int kFirstHeaderLabel = 1150;
constexpr int kFirstEntryBox = 1118;  // four groups of four: 1118 .. 1133
constexpr int kFirstEntryLabel = 1155;
constexpr int kEntryHeading = 1134;

// The position in each list is the second index of entryFields. The hi and lo texts come in
// opposite order in the two lists, so they cannot share labels.
constexpr const char* kLeafLabels[] = {"block:", "uintn:", "start_hi:", "start_lo:"};
constexpr const char* kIndexLabels[] = {"block:", "uintaf_lo:", "uintaf_hi:", "unused:"};

QString Number(std::uint64_t value) { return QString::number(value); }

}  // namespace

CInodeEditDlg::CInodeEditDlg(ExtVolume& volume, QWidget* parent) : QDialog(parent), volume_(volume) {
  setWindowTitle(QStringLiteral("Inode节点编辑"));
  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  layout->addLayout(top);
  const std::pair<int, const char*> topFields[] = {
      {kNumberBox, "Inode号："}, {kTypeBox, "文件类型："}, {kSizeBox, "文件大小："}, {kDeletionBox, "删除时间："},
      {kLinksBox, "硬链接数："}, {kSectorsBox, "扇区数目："}, {kExtentsBox, "Extents："}};
  int row = 0;
  for (auto [id, text] : topFields) {
    // These labels take the ids 1130 to 1136, which later controls use again. controls_ keeps the
    // last one added, so this loop must run before the pages are built: Box(1130) has to find an
    // entry box, not a label.
    top->addWidget(AddLabel(id + 100, QString::fromUtf8(text)), row, 0);
    top->addWidget(AddBox(id), row, 1);
    if (id == kTypeBox) top->addWidget(new QLabel(QStringLiteral("(4-DIR,8-FILE)"), this), row, 2);
    if (id == kDeletionBox) top->addWidget(new QLabel(QStringLiteral("(if not del 1970)"), this), row, 2);
    ++row;
  }
  // The deletion time is shown as a text and never written.
  Box(kDeletionBox)->setReadOnly(true);
  // The box holds a formatted time, which the digits-only validator from AddBox would not accept.
  Box(kDeletionBox)->setValidator(nullptr);

  blockPage_ = new QWidget(this);
  auto* blocks = new QGridLayout(blockPage_);
  for (int i = 0; i < 15; ++i) {
    // The first 12 pointers are data blocks and the last 3 indirect ones: i = 11 reads "数据块12：", i
    // = 12 reads "间接块1：".
    const QString text = i < 12 ? QStringLiteral("数据块%1：").arg(i + 1) : QStringLiteral("间接块%1：").arg(i - 11);
    // Eight rows to a column pair: i = 10 lands in row 2, with its label in column 2 and its box
    // in column 3.
    blocks->addWidget(AddLabel(kFirstPointerLabel + i, text), i % 8, (i / 8) * 2);
    blocks->addWidget(AddBox(kFirstPointerBox + i), i % 8, (i / 8) * 2 + 1);
  }
  layout->addWidget(blockPage_);

  extentPage_ = new QWidget(this);
  auto* extents = new QGridLayout(extentPage_);
  const char* headerLabels[] = {"magic:", "entries:", "max:", "depth:", "generation:"};
  for (int i = 0; i < 5; ++i) {
    extents->addWidget(AddLabel(kFirstHeaderLabel + i, QString::fromUtf8(headerLabels[i])), 0, i * 2);
    extents->addWidget(AddBox(kMagicBox + i), 0, i * 2 + 1);
  }
  extents->addWidget(AddLabel(kEntryHeading, QString()), 1, 0, 1, 4);
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 4; ++v) {
      // Group k, value v sits at offset 4 * k + v: for k = 2, v = 3 the label is 1166 and the box
      // 1129, in row 4.
      extents->addWidget(AddLabel(kFirstEntryLabel + 4 * k + v, QString()), 2 + k, v * 2);
      extents->addWidget(AddBox(kFirstEntryBox + 4 * k + v), 2 + k, v * 2 + 1);
    }
  layout->addWidget(extentPage_);

  auto* buttons = new QHBoxLayout;
  const std::pair<int, const char*> buttonTexts[] = {
      {1109, "<"}, {1064, ">"}, {1171, "获取"}, {1111, "提取"}, {1112, "取消"}};
  for (auto [id, text] : buttonTexts) {
    auto* button = new QPushButton(QString::fromUtf8(text), this);
    button->setObjectName(QStringLiteral("c%1").arg(id));
    // In a dialog, buttons are auto-default unless told otherwise, and Enter in a box would then
    // press one of them.
    button->setAutoDefault(false);
    controls_[id] = button;
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  connect(qobject_cast<QPushButton*>(controls_[1109]), &QPushButton::clicked, this, &CInodeEditDlg::OnPrevious);
  connect(qobject_cast<QPushButton*>(controls_[1064]), &QPushButton::clicked, this, &CInodeEditDlg::OnNext);
  connect(qobject_cast<QPushButton*>(controls_[1171]), &QPushButton::clicked, this, &CInodeEditDlg::OnFetch);
  connect(qobject_cast<QPushButton*>(controls_[1111]), &QPushButton::clicked, this, &CInodeEditDlg::OnExtract);
  connect(qobject_cast<QPushButton*>(controls_[1112]), &QPushButton::clicked, this, &QDialog::reject);

  // The layout and the entry labels get a state before the first read, because a failed read
  // changes neither.
  ShowLayout(false);
  SetEntryLabels(false);
  ShowInode(1);
}

QLineEdit* CInodeEditDlg::AddBox(int id) {
  auto* box = new QLineEdit(this);
  box->setObjectName(QStringLiteral("c%1").arg(id));
  // Twenty digits are enough for the largest 64-bit value, 18446744073709551615; larger 20-digit
  // numbers pass here and are caught in BoxValue.
  box->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,20}")), box));
  // Room for any 32-bit value, so a field never shows part of its number.
  box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QStringLiteral("4294967295")) + 16);
  controls_[id] = box;
  return box;
}

QLabel* CInodeEditDlg::AddLabel(int id, const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("c%1").arg(id));
  controls_[id] = label;
  return label;
}

QWidget* CInodeEditDlg::Control(int id) const {
  const auto found = controls_.find(id);
  return found == controls_.end() ? nullptr : found->second;
}

// Null when the id is unknown or belongs to a control that is not a line edit. Callers use the
// result unchecked, so they must pass box ids.
QLineEdit* CInodeEditDlg::Box(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }

// An empty box or a number beyond 64 bits, such as 99999999999999999999, fails to convert and
// gives the fallback.
std::uint64_t CInodeEditDlg::BoxValue(int id, std::uint64_t fallback) const {
  bool ok = false;
  const std::uint64_t value = Box(id)->text().toULongLong(&ok);
  return ok ? value : fallback;
}

void CInodeEditDlg::ShowInode(std::uint32_t number) {
  // Set before the read, so the number box shows the requested inode even when reading it fails.
  number_ = number;
  const std::size_t minimum = std::max<std::size_t>(volume_.inodeSize(), kInodeCoreBytes);
  if (const std::optional<InodeRecord> read = volume_.ReadInode(InodeNumber(number))) {
    record_ = EditableInodeCopy(read->bytes, minimum);
    shown_ = ReadEditFields(record_);
    // Replaces every box, so edits not yet extracted are dropped when another inode is read.
    FillBoxes(shown_, true);
    ShowLayout(shown_.extents != 0);
    return;
  }
  // A failed read shows zeros; the layout and its boxes stay as they were.
  record_.assign(std::min(minimum, kMaxEditedInodeBytes), 0);
  // Starts from the boxes so that the pointers, header and entries in shown_ match what stays on
  // screen; only the top fields are zeroed.
  InodeEditFields zeros = ReadBoxes();
  zeros.typeCode = zeros.links = zeros.sectors = zeros.extents = 0;
  zeros.size = 0;
  zeros.deletionTime = 0;
  shown_ = zeros;
  FillBoxes(shown_, false);
}

void CInodeEditDlg::FillBoxes(const InodeEditFields& fields, bool layoutToo) {
  Box(kNumberBox)->setText(Number(number_));
  Box(kTypeBox)->setText(Number(fields.typeCode));
  Box(kSizeBox)->setText(Number(fields.size));
  // A deletion time of 0 comes out as the start of Unix time, which the hint "(if not del 1970)"
  // beside the box refers to.
  Box(kDeletionBox)->setText(QString::fromStdString(FormatUnixTime(fields.deletionTime)));
  Box(kLinksBox)->setText(Number(fields.links));
  Box(kSectorsBox)->setText(Number(fields.sectors));
  Box(kExtentsBox)->setText(Number(fields.extents));
  if (!layoutToo) return;
  // Both layouts read the same bytes; the hidden one is filled as well, so
  // that switching the layout before "提取" changes nothing by itself.
  for (int i = 0; i < 15; ++i) Box(kFirstPointerBox + i)->setText(Number(fields.blockPointers[i]));
  const std::uint32_t header[] = {fields.magic, fields.entries, fields.max, fields.depth, fields.generation};
  for (int i = 0; i < 5; ++i) Box(kMagicBox + i)->setText(Number(header[i]));
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 4; ++v) Box(kFirstEntryBox + 4 * k + v)->setText(Number(fields.entryFields[k][v]));
  // In an extent tree, depth 0 marks a leaf whose entries are extents; a greater depth means index
  // entries.
  SetEntryLabels(fields.depth != 0);
}

InodeEditFields CInodeEditDlg::ReadBoxes() const {
  // A box left empty (or holding no number) keeps the value shown.
  InodeEditFields fields = shown_;
  fields.typeCode = static_cast<std::uint32_t>(BoxValue(kTypeBox, shown_.typeCode));
  fields.size = BoxValue(kSizeBox, shown_.size);
  fields.links = static_cast<std::uint32_t>(BoxValue(kLinksBox, shown_.links));
  fields.sectors = static_cast<std::uint32_t>(BoxValue(kSectorsBox, shown_.sectors));
  // The box works as a flag: any number but 0 counts as 1.
  fields.extents = BoxValue(kExtentsBox, shown_.extents) != 0 ? 1 : 0;
  for (int i = 0; i < 15; ++i)
    fields.blockPointers[i] = static_cast<std::uint32_t>(BoxValue(kFirstPointerBox + i, shown_.blockPointers[i]));
  std::uint32_t* header[] = {&fields.magic, &fields.entries, &fields.max, &fields.depth, &fields.generation};
  // fields began as a copy of shown_, so the value already in place serves as the fallback.
  for (int i = 0; i < 5; ++i) *header[i] = static_cast<std::uint32_t>(BoxValue(kMagicBox + i, *header[i]));
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 4; ++v)
      fields.entryFields[k][v] =
          static_cast<std::uint32_t>(BoxValue(kFirstEntryBox + 4 * k + v, shown_.entryFields[k][v]));
  return fields;
}

void CInodeEditDlg::ShowLayout(bool extents) {
  blockPage_->setVisible(!extents);
  extentPage_->setVisible(extents);
}

// Asks for the page's own hidden state, which is also right before the dialog is first shown.
bool CInodeEditDlg::ExtentLayoutShown() const { return !extentPage_->isHidden(); }

void CInodeEditDlg::SetEntryLabels(bool index) {
  qobject_cast<QLabel*>(Control(kEntryHeading))
      ->setText(index ? QStringLiteral("(对应Index结构)") : QStringLiteral("(对应extent结构)"));
  for (int k = 0; k < 4; ++k)
    for (int v = 0; v < 4; ++v)
      qobject_cast<QLabel*>(Control(kFirstEntryLabel + 4 * k + v))
          ->setText(QString::fromUtf8(index ? kIndexLabels[v] : kLeafLabels[v]));
}

void CInodeEditDlg::OnPrevious() {
  const std::uint64_t number = BoxValue(kNumberBox, number_);
  // Inode numbers start at 1, so from 0 or 1 the box is set to 1 and nothing is read.
  if (number < 2) {
    Box(kNumberBox)->setText(Number(1));
    return;
  }
  // Counts from the number in the box, not the inode shown: a typed 12 leads to 11. A typed
  // 5000000000 is capped at 4294967295.
  ShowInode(static_cast<std::uint32_t>(std::min<std::uint64_t>(number - 1, UINT32_MAX)));
}

void CInodeEditDlg::OnNext() {
  const std::uint64_t number = BoxValue(kNumberBox, number_);
  // Adding 1 to the largest 32-bit number would wrap to 0 in the cast.
  if (number >= UINT32_MAX) return;
  ShowInode(static_cast<std::uint32_t>(number + 1));
}

void CInodeEditDlg::OnFetch() {
  const std::uint64_t number = BoxValue(kNumberBox, number_);
  ShowInode(static_cast<std::uint32_t>(std::min<std::uint64_t>(number, UINT32_MAX)));
}

void CInodeEditDlg::OnExtract() {
  // Takes the number of the inode last shown; one typed into the box without fetching has no
  // effect, as record_ still holds the other inode's bytes.
  result_.number = number_;
  result_.image = record_;
  // Gets the values as shown and as edited, and changes the copy in result_, so record_ keeps the
  // bytes it was filled with.
  WriteEditedFields(shown_, ReadBoxes(), result_.image);
  accept();
}

}  // namespace ferrox
