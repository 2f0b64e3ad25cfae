/*
 * Offers four ways to look for lost files and turns the checked button into a choice number. A
 * button's position is not its number: kChoiceOfButton maps one to the other, so the texts in the
 * constructor must stay in the order of that table.
 */
#include "ui/dialogs/search_no_file_dialog.h"

#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/dialogs/accept_reject_row.h"

namespace ferrox {
namespace {

// The choice each button stands for, in the order shown.
constexpr int kChoiceOfButton[] = {CSearchNoFileDlg::kRecommendedChoice, 0, 1, 2};

}  // namespace

CSearchNoFileDlg::CSearchNoFileDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("扫描丢失文件"));
  auto* layout = new QVBoxLayout(this);
  const QString texts[kChoiceCount] = {QStringLiteral("全部丢失文件，按原文件夹列出（推荐）"),
                                       QStringLiteral("扫描删除文件(ext2)"), QStringLiteral("扫描零散文件"),
                                       QStringLiteral("根据日志恢复(ext3,ext4)")};
  for (int i = 0; i < kChoiceCount; ++i) {
    choices_[i] = new QRadioButton(texts[i], this);
    layout->addWidget(choices_[i]);
  }
  choices_[0]->setToolTip(
      QStringLiteral("删除文件、日志和零散文件的扫描各运行一次，每个丢失文件只列出一次，放在原来的文件夹中"));
  choices_[0]->setChecked(true);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  ok->setDefault(true);
  layout->addLayout(AcceptRejectRow(this, ok, cancel));
}

// Position 0 gives 3, and positions 1 to 3 give 0 to 2. The buttons share a parent and exclude
// each other, so the first hit is the only one.
int CSearchNoFileDlg::Choice() const {
  for (int i = 0; i < kChoiceCount; ++i)
    if (choices_[i]->isChecked()) return kChoiceOfButton[i];
  return -1;
}

}  // namespace ferrox
