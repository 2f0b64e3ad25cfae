#include "ui/dialogs/search_no_file_dialog.h"

#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/dialogs/accept_reject_row.h"

namespace ferrox {

CSearchNoFileDlg::CSearchNoFileDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("扫描丢失文件"));
  auto* layout = new QVBoxLayout(this);
  const QString texts[3] = {QStringLiteral("扫描删除文件(ext2)"), QStringLiteral("扫描零散文件"),
                            QStringLiteral("根据日志恢复(ext3,ext4)")};
  for (int i = 0; i < 3; ++i) {
    choices_[i] = new QRadioButton(texts[i], this);
    layout->addWidget(choices_[i]);
  }
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  ok->setDefault(true);
  layout->addLayout(AcceptRejectRow(this, ok, cancel));
}

int CSearchNoFileDlg::Choice() const {
  for (int i = 0; i < 3; ++i)
    if (choices_[i]->isChecked()) return i;
  return -1;
}

}  // namespace ferrox
