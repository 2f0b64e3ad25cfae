/*
 * Shows the session's entries as checkable rows and passes each tick back to the session, which
 * then plans the table again. The entries and the plan live in the session; the dialog holds only
 * a reference, so the session must outlive it. A tick runs through OnItemChanged, which stores the
 * flag, calls Replan and has FillRows rebuild the list from the new plan.
 */
#include "ui/dialogs/rebuild_table_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "present/ptable_rows.h"
#include "ui/frame/ptable_commands.h"

namespace ferrox {
namespace {

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CRebuildPartTableDlg::CRebuildPartTableDlg(RebuildSession& session, QWidget* parent)
    : QDialog(parent), session_(session) {
  setWindowTitle(QStringLiteral("重建分区表"));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("partitions"));
  list_->setRootIsDecorated(false);
  QStringList headings;
  for (const auto& column : RebuildEntryColumns()) headings << ToQt(column);
  list_->setHeaderLabels(headings);
  refusal_ = new QLabel(this);
  refusal_->setObjectName(QStringLiteral("refusal"));
  auto* warning = new QLabel(QStringLiteral("警告：分区表重建前需备份"), this);
  auto* backup = new QPushButton(QStringLiteral("分区表备份"), this);
  auto* save = new QPushButton(QStringLiteral("保存"), this);
  auto* cancel = new QPushButton(QStringLiteral("取消"), this);
  backup->setObjectName(QStringLiteral("backup"));
  save->setObjectName(QStringLiteral("save"));
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addWidget(refusal_);
  layout->addWidget(warning);
  auto* row = new QHBoxLayout;
  row->addWidget(backup);
  row->addStretch();
  row->addWidget(save);
  row->addWidget(cancel);
  layout->addLayout(row);
  // Connected before the first FillRows, so even that fill relies on filling_ to keep the handler
  // quiet.
  connect(list_, &QTreeWidget::itemChanged, this, &CRebuildPartTableDlg::OnItemChanged);
  connect(backup, &QPushButton::clicked, this, [this] { session_.Backup(); });
  // When Save returns false the dialog stays open, so the user can change the ticks or cancel.
  connect(save, &QPushButton::clicked, this, [this] {
    if (session_.Save()) accept();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  FillRows();
  list_->header()->resizeSections(QHeaderView::ResizeToContents);
  resize(720, 360);
}

// Draws the cells, ticks and refusal text afresh from the session. Row n must be entry n, because
// OnItemChanged finds the entry by its row.
void CRebuildPartTableDlg::FillRows() {
  filling_ = true;
  list_->clear();
  for (const auto& entry : session_.entries()) {
    QStringList cells;
    for (const auto& cell : RebuildEntryCells(entry, session_.plan())) cells << ToQt(cell);
    auto* item = new QTreeWidgetItem(list_, cells);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The item is already in the tree, so this emits itemChanged. Without filling_, OnItemChanged
    // would replan and start another fill inside this loop.
    item->setCheckState(0, entry.checked ? Qt::Checked : Qt::Unchecked);
  }
  refusal_->setText(ToQt(session_.refusal()));
  filling_ = false;
}

void CRebuildPartTableDlg::OnItemChanged(QTreeWidgetItem* item, int column) {
  if (filling_ || column != 0) return;
  const int row = list_->indexOfTopLevelItem(item);
  auto& entries = session_.entries();
  // indexOfTopLevelItem gives -1 for an item that is not a top-level row. The sign is tested
  // before the cast, which would turn -1 into a huge index.
  if (row < 0 || static_cast<std::size_t>(row) >= entries.size()) return;
  entries[static_cast<std::size_t>(row)].checked = item->checkState(0) == Qt::Checked;
  session_.Replan();
  FillRows();
}

}  // namespace ferrox
