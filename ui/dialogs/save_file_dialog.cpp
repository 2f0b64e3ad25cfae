/*
 * Lets the user type an output folder or pick one in a chooser, and returns it as a string. Both
 * ways meet in the edit box, which Path() reads; a typed path is returned as it stands, while a
 * chosen one first loses a trailing separator.
 */
#include "ui/dialogs/save_file_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "storage/notifier.h"
#include "ui/kit/dialog_host.h"

namespace ferrox {

std::string StripTrailingSeparator(std::string path) {
  // "/mnt/out/" becomes "/mnt/out", and "/mnt//" becomes "/mnt/" since one character goes at most.
  // The size test also keeps back() off an empty string.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

CMySaveFileDlg::CMySaveFileDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Recover"));
  path_ = new QLineEdit(this);
  auto* browse = new QPushButton(QStringLiteral(">"), this);
  browse->setFixedWidth(30);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("输出路径:"), this), 0, 0);
  layout->addWidget(path_, 0, 1);
  layout->addWidget(browse, 0, 2);
  layout->addWidget(buttons, 1, 0, 1, 3);
  resize(420, 90);
  connect(browse, &QPushButton::clicked, this, &CMySaveFileDlg::OnBrowse);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::string CMySaveFileDlg::Path() const { return path_->text().toStdString(); }

void CMySaveFileDlg::OnBrowse() {
  const std::optional<std::string> chosen = Dialogs().ChooseFolder("请选择存储路径");
  // No value leaves the box as it was, without a message; an empty string gives an error message
  // and leaves it too.
  if (!chosen) return;
  if (chosen->empty()) {
    Notify("Fail   to   get   directory", kApplicationTitle, MessageButtons::kOk, MessageIcon::kError);
    return;
  }
  path_->setText(QString::fromStdString(StripTrailingSeparator(*chosen)));
}

}  // namespace ferrox
