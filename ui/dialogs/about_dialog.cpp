/*
 * Fills the box with a rich-text label and an OK button that accepts it; the version is joined to
 * the text by literal concatenation, so FERROX_UI_VERSION must expand to a string literal.
 */
#include "ui/dialogs/about_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace ferrox {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("关于 FerroxForLinux"));
  auto* text = new QLabel(QStringLiteral("<h3>FerroxForLinux</h3>"
                                         "<p>Linux 文件系统数据恢复工具</p>"
                                         "<p>版本 " FERROX_UI_VERSION "</p>"),
                          this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}

}  // namespace ferrox
