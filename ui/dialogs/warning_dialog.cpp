/*
 * Asks for confirmation with a fixed warning text and two buttons; the constructor connects
 * neither button itself but hands both to AcceptRejectRow, with the confirming one first.
 */
#include "ui/dialogs/warning_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialogs/accept_reject_row.h"

namespace ferrox {

CWarningDlg::CWarningDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("警告"));
  auto* text = new QLabel(QStringLiteral("该操作可能破坏目标磁盘"), this);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setDefault(true);  // the answer that writes nothing
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(AcceptRejectRow(this, ok, cancel));
}

}  // namespace ferrox
