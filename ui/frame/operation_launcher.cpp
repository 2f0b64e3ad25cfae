/*
 * Runs a view's long operations on detached threads and tracks them with shared counters. A caller
 * asks MayLaunch first, gathers the input it needs, then calls Start, which raises the counters
 * before a thread exists. Start does not test the counters itself, so skipping MayLaunch would let
 * two operations overlap. Progress dialogs are kept per operation and reused by later launches.
 */
#include "ui/frame/operation_launcher.h"

#include <thread>

#include "storage/notifier.h"
#include "ui/kit/dialog_host.h"
#include "ui/kit/window_message.h"

namespace ferrox {

OperationLauncher::OperationLauncher(QWidget* dialogOwner)
    : dialogOwner_(dialogOwner), counters_(std::make_shared<BusyCounters>()) {}

OperationLauncher::~OperationLauncher() {
  // The threads hold raw pointers to these dialogs, so the launcher may go only when its counters
  // read 0.
  for (auto& [operation, dialog] : dialogs_) delete dialog;
}

CMyProgressDlg& OperationLauncher::Dialog(Operation operation) {
  CMyProgressDlg*& dialog = dialogs_[operation];
  if (!dialog) dialog = new CMyProgressDlg(dialogOwner_);
  return *dialog;
}

bool OperationLauncher::MayLaunch(Operation operation) const {
  const OperationTraits& traits = TraitsOf(operation);
  // The traits hold pointers to members, applied here to this view's counters. An extraction is
  // refused while buildBusy is 1, since both use the volume; a partition scan then still starts,
  // because only its own counter matters to it.
  const bool ownBusy = (counters_.get()->*traits.worker).load() > 0 ||
                       (traits.finisher && (counters_.get()->*traits.finisher).load() > 0);
  if (ownBusy || (traits.usesVolume && counters_->VolumeBusy())) {
    Notify(traits.refusalText, traits.refusalCaption);
    return false;
  }
  return true;
}

std::optional<std::string> OperationLauncher::AskOutputFolder() {
  std::optional<std::string> folder = Dialogs().AskOutputFolder();
  if (!folder) return std::nullopt;
  if (folder->empty()) {
    Notify("没有选择路径", "error");
    return std::nullopt;
  }
  return folder;
}

std::shared_ptr<ExportFolder> OperationLauncher::AskExportFolder() {
  const std::optional<std::string> path = AskOutputFolder();
  if (!path) return nullptr;
  std::optional<ExportFolder> folder = ExportFolder::Open(*path);
  if (!folder) {
    Notify("无法打开输出路径", "error");
    return nullptr;
  }
  return std::make_shared<ExportFolder>(std::move(*folder));
}

void OperationLauncher::Start(Operation operation, std::function<void(ProgressSink&)> work,
                              std::function<void()> finish, SourceLease lease) {
  const OperationTraits& traits = TraitsOf(operation);
  CMyProgressDlg* dialog = &Dialog(operation);
  dialog->OpenForOperation(QString::fromUtf8(traits.progressTitle.data(),
                                             static_cast<qsizetype>(traits.progressTitle.size())));
  std::shared_ptr<BusyCounters> counters = counters_;
  // Both halves are needed: a `finish` passed for an operation whose traits have no finisher
  // counter is not run, and the worker closes the dialog.
  const bool hasFinisher = traits.finisher && finish;
  (counters.get()->*traits.worker).fetch_add(1);
  if (hasFinisher) (counters.get()->*traits.finisher).fetch_add(1);

  // The leases are taken here, before the worker exists, and dropped when
  // its work is done.
  auto leases = std::make_shared<std::vector<SourceLease>>();
  leases->push_back(std::move(lease));
  if (traits.usesVolume && volumeLease_) leases->push_back(volumeLease_());
  std::thread worker([counters, dialog, hasFinisher, counter = traits.worker, work = std::move(work), leases] {
    work(dialog->sink());
    leases->clear();
    if (!hasFinisher) dialog->CloseFromWorker();
    (counters.get()->*counter).fetch_sub(1);
  });
  if (!hasFinisher) {
    worker.detach();
    return;
  }
  // The finisher owns the worker's handle, so its join guarantees that the work's results are
  // complete before `finish` reads them.
  std::thread finisher([counters, dialog, counter = traits.finisher, worker = std::move(worker),
                        finish = std::move(finish)]() mutable {
    worker.join();
    SendToInterface(finish);
    dialog->CloseFromWorker();
    (counters.get()->*counter).fetch_sub(1);
  });
  finisher.detach();
}

}  // namespace ferrox
