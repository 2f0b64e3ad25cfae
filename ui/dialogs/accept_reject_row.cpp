/*
 * The stretch goes in first and takes the spare width, which pushes both buttons right; the
 * returned layout has no parent until the caller adds it.
 */
#include "ui/dialogs/accept_reject_row.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace ferrox {

QLayout* AcceptRejectRow(QDialog* dialog, QPushButton* ok, QPushButton* cancel) {
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return row;
}

}  // namespace ferrox
