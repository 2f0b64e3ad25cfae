#pragma once

#include <QDialog>
#include <map>

#include "ui/kit/dialog_host.h"

class QLineEdit;
class QRadioButton;

namespace ferrox {

// The inode extraction dialog ("提取INODE"): a run of inodes by number
// ("inode"), the inode held in a sector ("扇区"), or an inode composed in
// the editor ("自定义inode"). Controls carry their resource ids as object
// names ("c1101"), so tests find them as the user sees them.
class CExtractInodeDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CExtractInodeDlg(QWidget* parent = nullptr);

  // The answers as read by OK (choice -1 when no radio button is chosen).
  InodeExtractionChoice Choice() const { return choice_; }
  QWidget* Control(int id) const;
  // Picks a radio button as a click would (1103, 1104, 1109).
  void ChooseRadio(int id);
  // OK (1099): reads every field and closes with OK.
  void OnOk();

 private:
  void EnableFor(int radio);
  QLineEdit* AddField(int editId, int labelId, const char* label, const QString& initial);

  std::map<int, QWidget*> controls_;
  InodeExtractionChoice choice_;
};

}  // namespace ferrox
