#pragma once

#include <QDialog>

namespace ferrox {

// The warning before a partition table is written to a disk: caption
// "警告", text "该操作可能破坏目标磁盘", "确定" (accept) and "取消".
class CPartTableWarningDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CPartTableWarningDlg(QWidget* parent = nullptr);
};

}  // namespace ferrox
