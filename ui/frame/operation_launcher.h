#pragma once

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "extfs/export_folder.h"
#include "storage/source_lists.h"
#include "ui/frame/operation_state.h"
#include "ui/kit/progress_dialog.h"

namespace ferrox {

// The per-view operation state and the launch steps every background
// operation follows: refusal, progress dialog, worker and finisher threads.
//
// The counters are raised here, on the interface thread, before the threads
// start (not by the threads themselves), so a second launch or a close that
// comes right after a launch already sees them. Each thread lowers its
// counter as its very last act, after it has closed the dialog; the
// counters are shared with the threads, so a view may go the moment they
// read 0.
class OperationLauncher {
 public:
  explicit OperationLauncher(QWidget* dialogOwner);
  ~OperationLauncher();

  BusyCounters& counters() { return *counters_; }
  const BusyCounters& counters() const { return *counters_; }
  CMyProgressDlg& Dialog(Operation operation);

  // Step 1: false (after showing the operation's refusal) while its own
  // counter is raised, or while another operation works on the view's
  // volume and this one would too.
  bool MayLaunch(Operation operation) const;

  // Step 2 for the extractions and saves: the output folder from
  // CMySaveFileDlg. Nothing when cancelled, or (after "没有选择路径") when
  // the folder is empty.
  static std::optional<std::string> AskOutputFolder();
  // Asks for the folder an export writes into and opens it; null when the
  // user cancelled or the folder cannot be opened (which is said).
  static std::shared_ptr<ExportFolder> AskExportFolder();

  // Steps 3 and 4: opens the progress dialog when it has no window, then
  // runs `work` on a worker thread with the dialog's sink. `finish`, when
  // given, runs on the interface thread once the worker has ended, handed
  // over by a finisher thread; then the dialog closes.
  // The worker holds `lease` until it ends, and an operation that works on
  // the view's volume also the lease the SetVolumeLease function gives.
  void Start(Operation operation, std::function<void(ProgressSink&)> work, std::function<void()> finish = {},
             SourceLease lease = {});

  // How an operation on the view's volume claims the sources the volume
  // reads (interface thread, at each launch).
  void SetVolumeLease(std::function<SourceLease()> lease) { volumeLease_ = std::move(lease); }

 private:
  QWidget* dialogOwner_;
  std::shared_ptr<BusyCounters> counters_;
  std::map<Operation, CMyProgressDlg*> dialogs_;
  std::function<SourceLease()> volumeLease_;
};

}  // namespace ferrox
