#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/notifier.h"

namespace ferrox {

class ExtVolume;
class RebuildSession;
struct DiskSource;

// What the region dialog (CCreateRegion) was answered with, in sectors.
struct RegionChoice {
  std::uint64_t startSector = 0;
  std::uint64_t sectorCount = 0;
};

// What the inode extraction dialog (CExtractInodeDlg) was answered with.
struct InodeExtractionChoice {
  int choice = 0;  // 0 inode range, 1 sector, 2 inode from the editor
  std::uint32_t firstInode = 1;
  std::uint32_t inodeCount = 1;
  std::uint64_t firstSector = 0;
  std::uint32_t sectorCount = 0;
};

// What the lost-partition scan dialog (CScanPartitionDlg) was answered
// with: the mode (0 cylinder, 1 sector) and the heads per cylinder.
struct PartitionScanChoice {
  int mode = 0;
  std::uint32_t heads = 0;
};

// The inode editor's result: the record to extract and its inode number.
struct EditedInode {
  std::uint32_t number = 0;
  std::vector<std::uint8_t> image;
};

// Every dialog the commands open goes through this interface, so tests can
// script the answers while the real widgets run offscreen. All calls are
// made on the interface thread.
class DialogHost {
 public:
  virtual ~DialogHost() = default;

  virtual MessageAnswer ShowMessage(std::string_view text, std::string_view caption, MessageButtons buttons,
                                    MessageIcon icon) = 0;
  // File-open dialog; `filter` in Qt's form ("Img files (*.img);;All files (*.*)").
  // Nothing when cancelled.
  virtual std::optional<std::string> ChooseOpenFile(const std::string& title, const std::string& filter,
                                                    const std::string& defaultSuffix) = 0;
  // Folder browser; nothing when cancelled, "" when the choice gave no path.
  virtual std::optional<std::string> ChooseFolder(const std::string& title) = 0;
  // The output-folder dialog (CMySaveFileDlg); nothing when cancelled, the
  // edit box's text (possibly empty) on OK.
  virtual std::optional<std::string> AskOutputFolder() = 0;
  // The name-encoding dialog (CBianMaDlg): 0 ANSI, 1 UTF-8; nothing on Cancel.
  virtual std::optional<int> ChooseNameEncoding() = 0;
  // Opens a document with the desktop's opener (the help page).
  virtual bool OpenWithDesktop(const std::string& path) = 0;
  virtual void ShowAbout() = 0;
  // The inode extraction dialog; nothing on Cancel (or with no choice).
  virtual std::optional<InodeExtractionChoice> ChooseInodeExtraction() { return std::nullopt; }
  // The lost-file scan dialog (CSearchNoFileDlg): the choice on OK (3
  // every scan merged, the one it offers first; 0 deleted inodes, 1
  // scattered files, 2 journal; -1 none chosen); nothing on Cancel.
  virtual std::optional<int> ChooseLostFileScan() { return std::nullopt; }
  // The inode editor (CInodeEditDlg) over the idle `volume`; nothing on
  // Cancel.
  virtual std::optional<EditedInode> EditInode(ExtVolume& /*volume*/) { return std::nullopt; }
  // The lost-partition scan dialog with its heads preset; nothing on Cancel.
  virtual std::optional<PartitionScanChoice> ChooseLostPartitionScan(std::uint32_t /*presetHeads*/) {
    return std::nullopt;
  }
  // The partition-table dialog (CPartTableOperator): on "确定" the choice
  // (0 backup, 1 restore, 2 rebuild, -1 none); nothing on "取消".
  virtual std::optional<int> ChoosePartTableOperation() { return std::nullopt; }
  // Save-style file dialog; nothing when cancelled.
  virtual std::optional<std::string> ChooseSaveFile(const std::string& /*title*/, const std::string& /*filter*/,
                                                    const std::string& /*defaultSuffix*/) {
    return std::nullopt;
  }
  // The warning before a disk is written (CWarningDlg): true on "确定".
  virtual bool ConfirmDiskWrite() { return false; }
  // The region dialog for `disk`, which checks the values before it
  // closes; nothing on "取消".
  virtual std::optional<RegionChoice> AskRegion(const DiskSource& /*disk*/) { return std::nullopt; }
  // The rebuild dialog over `session`, until it closes.
  virtual void ShowRebuildDialog(RebuildSession& /*session*/) {}
};

// The host in force; by default the Qt one.
DialogHost& Dialogs();
// Installs `host` (not owned); null restores the Qt one. Returns the previous.
DialogHost* SetDialogs(DialogHost* host);

}  // namespace ferrox
