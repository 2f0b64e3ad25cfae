#pragma once

#include <array>
#include <atomic>
#include <string_view>

namespace ferrox {

// The background operations of a view.
enum class Operation {
  kOpenVolume,
  kPartitionScan,
  kDeletedScan,
  kScatteredScan,
  kJournalScan,
  kUndeleteScan,
  kExtract,
  kFreeSpace,
  kSaveSelected,
  kSaveChecked,
};
inline constexpr std::array kAllOperations = {Operation::kOpenVolume,    Operation::kPartitionScan,
                                              Operation::kDeletedScan,   Operation::kScatteredScan,
                                              Operation::kJournalScan,   Operation::kUndeleteScan,
                                              Operation::kExtract,       Operation::kFreeSpace,
                                              Operation::kSaveSelected,  Operation::kSaveChecked};

// The busy counters of one view. Workers and finishers write them, the
// interface thread reads them.
struct BusyCounters {
  std::atomic<int> openBusy{0};
  std::atomic<int> buildBusy{0};
  std::atomic<int> saveSelectedBusy{0};
  std::atomic<int> saveCheckedBusy{0};
  std::atomic<int> partitionScanBusy{0};
  std::atomic<int> deletedScanBusy{0};
  std::atomic<int> deletedTreeBusy{0};
  std::atomic<int> scatteredScanBusy{0};
  std::atomic<int> scatteredTreeBusy{0};
  std::atomic<int> journalScanBusy{0};
  std::atomic<int> journalTreeBusy{0};
  // The merged lost-file scan (every scan once) and its branch.
  std::atomic<int> undeleteScanBusy{0};
  std::atomic<int> undeleteTreeBusy{0};
  std::atomic<int> extractBusy{0};
  std::atomic<int> freeSpaceBusy{0};
  // Copies of the view's imaging dialogs; they read disks, not the volume.
  std::atomic<int> imageBusy{0};

  // True while any worker or finisher of the view runs: the view (and the
  // program) must not close then, since the thread still uses it.
  bool AnyBusy() const;
  // True while an operation that works on the view's volume runs: opening,
  // the tree builds, the lost-file scans, saves and inode extraction
  // all share one ExtVolume that has no lock.
  bool VolumeBusy() const;
};

using BusyCounter = std::atomic<int> BusyCounters::*;

// What the launch table says about one kind of operation.
struct OperationTraits {
  Operation operation;
  BusyCounter worker;
  BusyCounter finisher;  // null: the worker closes its own dialog
  std::string_view refusalText;
  std::string_view refusalCaption;
  std::string_view progressTitle;
  bool usesVolume;
};

const OperationTraits& TraitsOf(Operation operation);

}  // namespace ferrox
