#pragma once

#include <QDialog>
#include <cstdint>
#include <map>

#include "ui/kit/dialog_host.h"

class QComboBox;
class QRadioButton;

namespace ferrox {

// The lost-partition scan dialog ("扫描丢失磁盘分区"): the heads per
// cylinder that cylinder mode assumes (combo 1040 "磁头数:") and the mode,
// "柱面" (1037, cylinder, the default) or "扇区" (1038, sector). Controls
// carry their resource ids as object names ("c1040").
class CScanPartitionDlg : public QDialog {
  Q_OBJECT
 public:
  // The six usual head counts; a preset that is none of them becomes a
  // seventh entry. The preset is selected.
  explicit CScanPartitionDlg(std::uint32_t presetHeads, QWidget* parent = nullptr);

  QWidget* Control(int id) const;
  QComboBox* HeadsBox() const;
  // OK (1): reads the mode and the heads and closes with OK.
  void OnOk();
  // What OK read.
  PartitionScanChoice Choice() const { return choice_; }

 private:
  std::map<int, QWidget*> controls_;
  PartitionScanChoice choice_;
};

// The heads of entry `index` of the combo box (0 to 5 the usual counts, 6
// the preset's entry `seventh`); 0 for any other index.
std::uint32_t HeadsOfEntry(int index, std::uint32_t seventh);

}  // namespace ferrox
