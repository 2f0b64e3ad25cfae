#include "ui/dialogs/warning_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ferrox {

CWarningDlg::CWarningDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("警告"));
  auto* text = new QLabel(QStringLiteral("该操作可能破坏目标磁盘"), this);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  cancel->setDefault(true);  // the answer that writes nothing
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace ferrox
