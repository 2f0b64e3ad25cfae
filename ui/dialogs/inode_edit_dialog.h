#pragma once

#include <QDialog>
#include <cstdint>
#include <map>
#include <vector>

#include "extfs/inode_edit.h"
#include "ui/kit/dialog_host.h"

class QLabel;
class QLineEdit;

namespace ferrox {

class ExtVolume;

// The inode editor ("Inode节点编辑"): shows one inode of the volume field
// by field, in the block-map or the extent layout, and on "提取" gives the
// record with the user's changes. The record is the volume's whole inode
// (up to 1,024 bytes); only the fields the user changed are written into
// it, so an inode extracted unedited is the inode on disk. Controls carry
// their resource ids as object names ("c1030").
class CInodeEditDlg : public QDialog {
  Q_OBJECT
 public:
  // `volume` must stay idle while the dialog is open (the caller refuses
  // while an operation works on it).
  CInodeEditDlg(ExtVolume& volume, QWidget* parent = nullptr);

  QWidget* Control(int id) const;
  QLineEdit* Box(int id) const;
  // Shows inode `number` (the boxes, the layout, the labels).
  void ShowInode(std::uint32_t number);
  // The buttons "<" (1109), ">" (1064), "获取" (1171) and "提取" (1111).
  void OnPrevious();
  void OnNext();
  void OnFetch();
  void OnExtract();

  bool ExtentLayoutShown() const;
  // After "提取": the record with the changes, and its inode number.
  EditedInode Result() const { return result_; }

 private:
  QLineEdit* AddBox(int id);
  QLabel* AddLabel(int id, const QString& text);
  void FillBoxes(const InodeEditFields& fields, bool layoutToo);
  InodeEditFields ReadBoxes() const;
  void ShowLayout(bool extents);
  void SetEntryLabels(bool index);
  std::uint64_t BoxValue(int id, std::uint64_t fallback) const;

  ExtVolume& volume_;
  std::map<int, QWidget*> controls_;
  QWidget* blockPage_;
  QWidget* extentPage_;
  std::uint32_t number_ = 1;
  std::vector<std::uint8_t> record_;  // the inode as read (zeros when the read failed)
  InodeEditFields shown_;             // what the boxes were filled with
  EditedInode result_;
};

}  // namespace ferrox
