#pragma once

#include <QDialog>

class QRadioButton;

namespace ferrox {

// The partition-table dialog ("分区表操作"): one of "分区表备份" (0),
// "分区表恢复" (1), "分区表重建" (2) in a group box, none chosen at first
// (-1); "确定" and "取消".
class CPartTableOperator : public QDialog {
  Q_OBJECT
 public:
  explicit CPartTableOperator(QWidget* parent = nullptr);
  int Choice() const;

 private:
  QRadioButton* backup_;
  QRadioButton* restore_;
  QRadioButton* rebuild_;
};

}  // namespace ferrox
