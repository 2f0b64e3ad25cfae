#pragma once

#include <QDialog>

namespace ferrox {

// Dialog 162 "警告": the last question before a disk is written.
class CWarningDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CWarningDlg(QWidget* parent = nullptr);
};

}  // namespace ferrox
