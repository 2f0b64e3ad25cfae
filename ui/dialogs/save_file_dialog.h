#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

namespace ferrox {

// The output-folder dialog ("Recover"): an edit box "输出路径:" and a ">"
// button that opens the folder chooser.
class CMySaveFileDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CMySaveFileDlg(QWidget* parent = nullptr);

  // The edit box's text; may be empty.
  std::string Path() const;
  // The ">" button.
  void OnBrowse();

 private:
  QLineEdit* path_;
};

// Takes one trailing "/" off a chosen folder (the root "/" stays whole).
std::string StripTrailingSeparator(std::string path);

}  // namespace ferrox
