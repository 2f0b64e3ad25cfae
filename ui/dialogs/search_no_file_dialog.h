#pragma once

#include <QDialog>

class QRadioButton;

namespace ferrox {

// The lost-file scan dialog ("扫描丢失文件"): "扫描删除文件(ext2)" (0),
// "扫描零散文件" (1), "根据日志恢复(ext3,ext4)" (2); none chosen is -1.
class CSearchNoFileDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSearchNoFileDlg(QWidget* parent = nullptr);
  int Choice() const;

 private:
  QRadioButton* choices_[3];
};

}  // namespace ferrox
