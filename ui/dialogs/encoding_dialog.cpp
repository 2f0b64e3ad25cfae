/*
 * Offers two encodings as radio buttons that exclude each other because they share a parent, so
 * Choice needs to look at the UTF-8 one alone. Choice does not tell OK from Cancel; that takes the
 * dialog's own result.
 */
#include "ui/dialogs/encoding_dialog.h"

#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/dialogs/accept_reject_row.h"

namespace ferrox {

CBianMaDlg::CBianMaDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("当前编码规则"));
  auto* ansi = new QRadioButton(QStringLiteral("ASNI"), this);
  utf8_ = new QRadioButton(QStringLiteral("UTF-8"), this);
  ansi->setChecked(true);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  ok->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ansi);
  layout->addWidget(utf8_);
  layout->addLayout(AcceptRejectRow(this, ok, cancel));
}

int CBianMaDlg::Choice() const { return utf8_->isChecked() ? 1 : 0; }

}  // namespace ferrox
