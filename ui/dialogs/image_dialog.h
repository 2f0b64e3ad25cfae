#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/progress_sink.h"
#include "storage/source_lists.h"
#include "tools/imaging_run.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;

namespace ferrox {

class BadSectorModel;

// The imaging dialog (dialog 160, "镜像"), modeless: a source (disk,
// partition, region, physical or logical volume) copied sector by sector to
// an image file or onto a disk or partition. The copy runs on a worker
// thread through the engine's imaging run, which checks every field and
// guard before anything is opened for writing; the dialog shows the sector
// counter, the progress bar and the bad-sector list, which appears (and
// widens the dialog) with the first bad sector.
class CImgDlg : public QDialog {
  Q_OBJECT
 public:
  // `busy` is raised for each copy, from its start until its worker is
  // done with the dialog, so that the view holding it waits for it. Names
  // are looked up in `lists`, on the interface thread only.
  CImgDlg(SourceLists& lists, std::atomic<int>& busy, QWidget* parent = nullptr);
  ~CImgDlg() override;

  // The opening command: hands the source (parent text, item text, inside
  // LVM) to the dialog and shows it, or says "等待当前操作完成！" while
  // its copy runs.
  void Launch(const std::string& parentText, const std::string& itemText, bool lvmSource);
  bool Running() const { return running_; }
  // True from "开始" until the copy has started (its source and target are
  // named on the interface thread before the worker exists).
  bool FindingSource() const { return running_ && !copyStarted_; }

  // "开始": the dialog's own checks in their order, the map of a disk
  // target, then the worker.
  void OnStart();
  // "停止".
  void OnStop();
  // "...": the image file from a save-style dialog.
  void OnBrowseFile();
  void OnBrowseMap();

  // The picker of disks and partitions shown below `edit` (a right click
  // in the source or target edit), and the double click in it.
  void ShowPicker(QLineEdit* edit);
  void HidePicker();
  void PickItem(QTreeWidgetItem* item);
  QTreeWidget* picker() const { return picker_; }

  QLineEdit* sourceEdit() const { return source_; }
  QLineEdit* sourceStartEdit() const { return sourceStart_; }
  QLineEdit* countEdit() const { return count_; }
  QRadioButton* toDiskRadio() const { return toDisk_; }
  QRadioButton* toFileRadio() const { return toFile_; }
  QLineEdit* targetDiskEdit() const { return targetDisk_; }
  QLineEdit* targetStartEdit() const { return targetStart_; }
  QLineEdit* filePathEdit() const { return filePath_; }
  QLineEdit* mapPathEdit() const { return mapPath_; }
  QCheckBox* resumeCheck() const { return resume_; }
  QCheckBox* fastFirstCheck() const { return fastFirst_; }
  QPushButton* startButton() const { return start_; }
  QPushButton* stopButton() const { return stop_; }
  QProgressBar* progressBar() const { return progress_; }
  QString CounterText() const;
  bool CounterShown() const;
  QTableView* badSectorList() const { return list_; }
  const BadSectorModel& badSectors() const { return *rows_; }
  const ImagingOutcome& lastOutcome() const { return outcome_; }

 signals:
  // After the counter moved (on the interface thread, while the worker
  // waits for it).
  void Progressed(quint64 sectorsHandled);
  // The copy's worker has ended and the dialog is idle or closed.
  void Finished();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Listener;

  void SetSourceTexts(const std::string& parentText, const std::string& itemText);
  void RefreshCount();
  // The parent and item texts a typed source or target text stands for.
  void SplitTyped(const QString& text, bool lvm, std::string& parentText, std::string& itemText) const;
  void SetControlsEnabled(bool enabled);
  void ClearList();

  // Worker messages, on the interface thread.
  void OnCopyStarted(std::uint64_t windowSectors);
  void OnBadSectors(const std::vector<std::uint64_t>& sectors);
  void OnSectorsHandled(std::uint64_t sectors);
  void OnWorkerEnded(const ImagingOutcome& outcome);

  SourceLists& lists_;
  std::atomic<int>& busy_;
  ProgressSink sink_;
  bool running_ = false;
  bool copyStarted_ = false;
  bool closeRequested_ = false;
  bool lvmSource_ = false;
  std::string sourceParent_;
  std::string sourceItem_;
  std::string targetParent_;
  std::string targetItem_;
  std::uint64_t progressSectors_ = 0;  // sectors per step of the bar
  ImagingOutcome outcome_;

  QLineEdit* source_;
  QLineEdit* sourceStart_;
  QLineEdit* count_;
  QRadioButton* toDisk_;
  QRadioButton* toFile_;
  QLineEdit* targetDisk_;
  QLineEdit* targetStart_;
  QLineEdit* filePath_;
  QPushButton* browseFile_;
  QLineEdit* mapPath_;
  QCheckBox* resume_;
  QCheckBox* fastFirst_;
  QPushButton* browseMap_;
  QProgressBar* progress_;
  QLabel* counter_;
  QLabel* counterLabel_;
  QPushButton* start_;
  QPushButton* stop_;
  QFrame* line_;
  QTableView* list_;
  BadSectorModel* rows_;
  QTreeWidget* picker_;
  QLineEdit* pickerFor_ = nullptr;
  int narrowWidth_ = 0;
};

}  // namespace ferrox
