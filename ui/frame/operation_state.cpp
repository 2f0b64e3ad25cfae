/*
 * Holds the fixed launch table and turns the busy counters into yes-or-no answers. Counters are
 * named by pointers to members, so one table serves all views and is applied to the BusyCounters
 * object at hand. OperationLauncher reads a row through TraitsOf and, when that row uses the
 * volume, also asks VolumeBusy.
 */
#include "ui/frame/operation_state.h"

namespace ferrox {
namespace {

constexpr std::array<OperationTraits, 10> kTraits = {{
    {Operation::kOpenVolume, &BusyCounters::openBusy, &BusyCounters::buildBusy, "等待当前操作完成", "error",
     "展开文件", true},
    {Operation::kPartitionScan, &BusyCounters::partitionScanBusy, nullptr, "等待当前操作完成", "error",
     "扫描丢失分区", false},
    {Operation::kDeletedScan, &BusyCounters::deletedScanBusy, &BusyCounters::deletedTreeBusy,
     "等待当前操作完成！", "waiting", "扫描删除文件 ", true},
    {Operation::kScatteredScan, &BusyCounters::scatteredScanBusy, &BusyCounters::scatteredTreeBusy,
     "等待当前操作完成！", "waiting", "扫描零散文件", true},
    {Operation::kJournalScan, &BusyCounters::journalScanBusy, &BusyCounters::journalTreeBusy,
     "等待当前操作完成！", "waiting", "扫描丢失文件-日志", true},
    {Operation::kUndeleteScan, &BusyCounters::undeleteScanBusy, &BusyCounters::undeleteTreeBusy,
     "等待当前操作完成！", "waiting", "扫描丢失文件", true},
    {Operation::kExtract, &BusyCounters::extractBusy, nullptr, "等待当前操作完成!", "error", "提取INODE文件", true},
    {Operation::kFreeSpace, &BusyCounters::freeSpaceBusy, nullptr, "等待当前操作完成", "error",
     "正在提取空闲空间...", false},
    // The two saves write through the view's volume like an extraction.
    {Operation::kSaveSelected, &BusyCounters::saveSelectedBusy, nullptr, "等待当前保存操作完成", "error",
     "保存文件", true},
    {Operation::kSaveChecked, &BusyCounters::saveCheckedBusy, nullptr, "等待当前操作完成", "waiting", "保存文件",
     true},
}};

// A counter missing here would let AnyBusy call a view idle while its thread still runs, so a new
// field of BusyCounters belongs in this list.
constexpr std::array<BusyCounter, 16> kEveryCounter = {
    &BusyCounters::openBusy,          &BusyCounters::buildBusy,         &BusyCounters::saveSelectedBusy,
    &BusyCounters::saveCheckedBusy,   &BusyCounters::partitionScanBusy, &BusyCounters::deletedScanBusy,
    &BusyCounters::deletedTreeBusy,   &BusyCounters::scatteredScanBusy, &BusyCounters::scatteredTreeBusy,
    &BusyCounters::journalScanBusy,   &BusyCounters::journalTreeBusy,   &BusyCounters::undeleteScanBusy,
    &BusyCounters::undeleteTreeBusy,  &BusyCounters::extractBusy,       &BusyCounters::freeSpaceBusy,
    &BusyCounters::imageBusy};

// Leaves out partitionScanBusy, freeSpaceBusy and imageBusy. This list and usesVolume in the table
// must agree: a volume operation absent here would not hold off the others.
constexpr std::array<BusyCounter, 13> kVolumeCounters = {
    &BusyCounters::openBusy,          &BusyCounters::buildBusy,         &BusyCounters::saveSelectedBusy,
    &BusyCounters::saveCheckedBusy,   &BusyCounters::deletedScanBusy,   &BusyCounters::deletedTreeBusy,
    &BusyCounters::scatteredScanBusy, &BusyCounters::scatteredTreeBusy, &BusyCounters::journalScanBusy,
    &BusyCounters::journalTreeBusy,   &BusyCounters::undeleteScanBusy,  &BusyCounters::undeleteTreeBusy,
    &BusyCounters::extractBusy};

}  // namespace

bool BusyCounters::AnyBusy() const {
  for (BusyCounter counter : kEveryCounter)
    if ((this->*counter).load() > 0) return true;
  return false;
}

bool BusyCounters::VolumeBusy() const {
  // A launch raises its worker and finisher counters together, which leaves no gap: after a
  // deleted scan deletedScanBusy drops to 0 while deletedTreeBusy still reads 1, so the answer
  // stays true.
  for (BusyCounter counter : kVolumeCounters)
    if ((this->*counter).load() > 0) return true;
  return false;
}

const OperationTraits& TraitsOf(Operation operation) {
  for (const auto& traits : kTraits)
    if (traits.operation == operation) return traits;
  // An operation without a row gets the first one, kOpenVolume's, so the reference returned is
  // valid in any case.
  return kTraits[0];
}

}  // namespace ferrox
