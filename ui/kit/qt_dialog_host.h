/*
 * Qt implementation of the DialogHost interface, holding no data members of its own. Widgets
 * belong to the application's main thread, so a worker has to reach these calls through something
 * like SendToInterface. The choosing and asking calls return std::optional, which keeps "no
 * answer" apart from an answer.
 */
#pragma once

#include "ui/kit/dialog_host.h"

namespace ferrox {

// The real dialogs: QMessageBox, QFileDialog and the program's own dialogs,
// parented to the active window.
class QtDialogHost final : public DialogHost {
 public:
  // Both texts are views, so the caller's characters must stay alive until the call returns.
  MessageAnswer ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons,
                            MessageIcon icon) override;
  std::optional<std::string> ChooseOpenFile(const std::string& title, const std::string& filter,
                                            const std::string& defaultSuffix) override;
  std::optional<std::string> ChooseFolder(const std::string& title) override;
  std::optional<std::string> AskOutputFolder() override;
  // An answer of 0 differs from an empty optional, so callers must test for presence, not for a
  // non-zero number.
  std::optional<int> ChooseNameEncoding() override;
  bool OpenWithDesktop(const std::string& path) override;
  void ShowAbout() override;
  std::optional<InodeExtractionChoice> ChooseInodeExtraction() override;
  std::optional<int> ChooseLostFileScan() override;
  std::optional<EditedInode> EditInode(ExtVolume& volume) override;
  std::optional<PartitionScanChoice> ChooseLostPartitionScan(std::uint32_t presetHeads) override;
  std::optional<int> ChoosePartTableOperation() override;
  void ShowRebuildDialog(RebuildSession& session) override;
  std::optional<std::string> ChooseSaveFile(const std::string& title, const std::string& filter,
                                            const std::string& defaultSuffix) override;
  bool ConfirmDiskWrite() override;
  std::optional<RegionChoice> AskRegion(const DiskSource& disk) override;
};

}  // namespace ferrox
