#pragma once

#include <QDialog>

namespace ferrox {

// The about box.
class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace ferrox
