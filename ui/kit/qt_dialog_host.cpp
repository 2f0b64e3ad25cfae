/*
 * Answers the program's dialog requests with real Qt widgets. A typical method builds its dialog
 * on the stack over the active window, runs it with exec(), which holds the caller in a nested
 * event loop until the dialog closes, and copies the answer out before the dialog is destroyed.
 * Methods that return an optional give nullopt on cancel. Dialogs() selects the host in force: the
 * one installed through SetDialogs, or qtHost when there is none.
 */
#include "ui/kit/qt_dialog_host.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>
#include <atomic>

#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/create_region_dialog.h"
#include "ui/dialogs/encoding_dialog.h"
#include "ui/dialogs/search_no_file_dialog.h"
#include "ui/dialogs/extract_inode_dialog.h"
#include "ui/dialogs/inode_edit_dialog.h"
#include "ui/dialogs/part_table_dialog.h"
#include "ui/dialogs/rebuild_table_dialog.h"
#include "ui/dialogs/save_file_dialog.h"
#include "ui/dialogs/scan_partition_dialog.h"
#include "ui/dialogs/warning_dialog.h"

namespace ferrox {
namespace {

// The length is passed because a string_view need not end in a null byte. The bytes are read as
// UTF-8.
QString ToQt(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QtDialogHost qtHost;
// Null stands for qtHost. The pointer is not owned, so an installed host must live until it is
// replaced.
std::atomic<DialogHost*> installed{nullptr};

}  // namespace

MessageAnswer QtDialogHost::ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons,
                                        MessageIcon icon) {
  // With no active window the parent is null and the box opens as a window of its own.
  QMessageBox box(QApplication::activeWindow());
  box.setText(ToQt(text));
  box.setWindowTitle(ToQt(caption));
  switch (icon) {
    case MessageIcon::kNone: box.setIcon(QMessageBox::NoIcon); break;
    case MessageIcon::kInformation: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::kWarning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::kError: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::kQuestion: box.setIcon(QMessageBox::Question); break;
  }
  switch (buttons) {
    case MessageButtons::kOk: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageButtons::kOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageButtons::kYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MessageButtons::kYesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  // Closing the box or pressing Esc counts as its escape button: kOk for a lone Ok button, kNo for
  // Yes/No, and kCancel where a Cancel button exists.
  switch (box.exec()) {
    case QMessageBox::Ok: return MessageAnswer::kOk;
    case QMessageBox::Yes: return MessageAnswer::kYes;
    case QMessageBox::No: return MessageAnswer::kNo;
    default: return MessageAnswer::kCancel;
  }
}

std::optional<std::string> QtDialogHost::ChooseOpenFile(const std::string& title, const std::string& filter,
                                                        const std::string& defaultSuffix) {
  QFileDialog dialog(QApplication::activeWindow(), ToQt(title), QString(), ToQt(filter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(ToQt(defaultSuffix));
  // An accepted dialog without a file counts as cancelled. The test also protects front(), which
  // must not be called on an empty list.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

std::optional<int> QtDialogHost::ChoosePartTableOperation() {
  CPartTableOperator dialog(QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // A choice of -1 is passed on as it is, so the caller has to tell it from a real one.
  return dialog.Choice();
}

void QtDialogHost::ShowRebuildDialog(RebuildSession& session) {
  CRebuildPartTableDlg dialog(session, QApplication::activeWindow());
  // The result of exec() is dropped, so the caller can learn of changes only through the session
  // it passed in.
  dialog.exec();
}

std::optional<std::string> QtDialogHost::ChooseFolder(const std::string& title) {
  QFileDialog dialog(QApplication::activeWindow(), ToQt(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Tested before front() is reached, and kept apart from the cancel above by returning an empty
  // string.
  if (dialog.selectedFiles().isEmpty()) return std::string();
  return dialog.selectedFiles().front().toStdString();
}

std::optional<std::string> QtDialogHost::AskOutputFolder() {
  CMySaveFileDlg dialog(QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Path();
}

std::optional<int> QtDialogHost::ChooseNameEncoding() {
  CBianMaDlg dialog(QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

bool QtDialogHost::OpenWithDesktop(const std::string& path) {
  // fromLocalFile builds a proper file URL, so a '#' in a file name is not taken as the start of a
  // fragment.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(ToQt(path)));
}

void QtDialogHost::ShowAbout() {
  CAboutDlg dialog(QApplication::activeWindow());
  dialog.exec();
}

std::optional<InodeExtractionChoice> QtDialogHost::ChooseInodeExtraction() {
  CExtractInodeDlg dialog(QApplication::activeWindow());
  // Here a negative choice is folded into cancel, unlike in the other choice dialogs, so callers
  // get 0 or above.
  if (dialog.exec() != QDialog::Accepted || dialog.Choice().choice < 0) return std::nullopt;
  return dialog.Choice();
}

std::optional<int> QtDialogHost::ChooseLostFileScan() {
  CSearchNoFileDlg dialog(QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // May be negative when no scan was picked. RunLostFileScanCommand treats that like a cancel.
  return dialog.Choice();
}

std::optional<EditedInode> QtDialogHost::EditInode(ExtVolume& volume) {
  CInodeEditDlg dialog(volume, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Result();
}

std::optional<PartitionScanChoice> QtDialogHost::ChooseLostPartitionScan(std::uint32_t presetHeads) {
  CScanPartitionDlg dialog(presetHeads, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Choice();
}

std::optional<std::string> QtDialogHost::ChooseSaveFile(const std::string& title, const std::string& filter,
                                                        const std::string& defaultSuffix) {
  QFileDialog dialog(QApplication::activeWindow(), ToQt(title), QString(), ToQt(filter));
  // AnyFile accepts a name that does not exist yet, and in save mode Qt by default asks before an
  // existing file is chosen.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // Added to a typed name that has no suffix: with "img", "disk" becomes "disk.img".
  dialog.setDefaultSuffix(ToQt(defaultSuffix));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

bool QtDialogHost::ConfirmDiskWrite() {
  CWarningDlg dialog(QApplication::activeWindow());
  // Closing the window or pressing Esc also counts as a refusal, so only an explicit acceptance
  // lets the write go on.
  return dialog.exec() == QDialog::Accepted;
}

std::optional<RegionChoice> QtDialogHost::AskRegion(const DiskSource& disk) {
  CCreateRegion dialog(disk, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Both values are read while the dialog still exists, and only after it was accepted.
  return RegionChoice{dialog.startSector(), dialog.sectorCount()};
}

DialogHost& Dialogs() {
  // Loaded once, so the test and the use below see the same pointer even if the host is swapped in
  // between.
  DialogHost* host = installed.load();
  return host ? *host : qtHost;
}

// Swaps and returns the old pointer in one step. A null result means the Qt host was in force, and
// passing the result back in later restores the earlier state.
DialogHost* SetDialogs(DialogHost* host) { return installed.exchange(host); }

}  // namespace ferrox
