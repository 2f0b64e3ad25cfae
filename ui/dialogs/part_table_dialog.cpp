/*
 * Puts three radio buttons in a group box and turns the checked one into a number. Choice() asks
 * the buttons themselves and nothing is stored on OK, so the dialog object must still exist when
 * the answer is read.
 */
#include "ui/dialogs/part_table_dialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/dialogs/accept_reject_row.h"

namespace ferrox {

CPartTableOperator::CPartTableOperator(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("分区表操作"));
  auto* group = new QGroupBox(this);
  backup_ = new QRadioButton(QStringLiteral("分区表备份"), group);
  restore_ = new QRadioButton(QStringLiteral("分区表恢复"), group);
  rebuild_ = new QRadioButton(QStringLiteral("分区表重建"), group);
  auto* choices = new QVBoxLayout(group);
  choices->addWidget(backup_);
  choices->addWidget(restore_);
  choices->addWidget(rebuild_);
  auto* ok = new QPushButton(QStringLiteral("确定"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  ok->setObjectName(QStringLiteral("ok"));
  cancel->setObjectName(QStringLiteral("cancel"));
  ok->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(AcceptRejectRow(this, ok, cancel));
}

// The buttons share the group box as parent, so Qt lets at most one be checked. The constructor
// checks none, so confirming without a pick gives -1.
int CPartTableOperator::Choice() const {
  if (backup_->isChecked()) return 0;
  if (restore_->isChecked()) return 1;
  if (rebuild_->isChecked()) return 2;
  return -1;
}

}  // namespace ferrox
