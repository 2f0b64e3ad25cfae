#pragma once

#include <QDialog>

class QRadioButton;

namespace ferrox {

// The lost-file scan dialog ("扫描丢失文件"). Its choices, in the order
// shown: "全部丢失文件，按原文件夹列出（推荐）" (3, chosen when the dialog
// opens: every scan once, merged into one branch), "扫描删除文件(ext2)" (0),
// "扫描零散文件" (1), "根据日志恢复(ext3,ext4)" (2); none chosen is -1.
class CSearchNoFileDlg : public QDialog {
  Q_OBJECT
 public:
  // The choice of the first, recommended button.
  static constexpr int kRecommendedChoice = 3;

  explicit CSearchNoFileDlg(QWidget* parent = nullptr);
  int Choice() const;

 private:
  static constexpr int kChoiceCount = 4;
  QRadioButton* choices_[kChoiceCount];
};

}  // namespace ferrox
