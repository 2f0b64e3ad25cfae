#pragma once

#include <QDialog>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace ferrox {

class RebuildSession;

// The rebuild dialog ("重建分区表"): the list of the partitions the table may
// hold (checked ones are written; each row shows the entry it would get),
// the warning "警告：分区表重建前需备份", "分区表备份", "保存" and "取消".
// "保存" closes the dialog once the table is written.
class CRebuildPartTableDlg : public QDialog {
  Q_OBJECT
 public:
  CRebuildPartTableDlg(RebuildSession& session, QWidget* parent = nullptr);

  QTreeWidget* list() const { return list_; }

 private:
  void FillRows();
  void OnItemChanged(QTreeWidgetItem* item, int column);

  RebuildSession& session_;
  QTreeWidget* list_;
  QLabel* refusal_;
  bool filling_ = false;
};

}  // namespace ferrox
