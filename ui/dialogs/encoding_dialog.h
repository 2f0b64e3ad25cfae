#pragma once

#include <QDialog>

class QRadioButton;

namespace ferrox {

// The name-encoding dialog ("当前编码规则"): "ASNI" (0, checked at the
// start whatever the volume uses) or "UTF-8" (1).
class CBianMaDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CBianMaDlg(QWidget* parent = nullptr);
  int Choice() const;

 private:
  QRadioButton* utf8_;
};

}  // namespace ferrox
