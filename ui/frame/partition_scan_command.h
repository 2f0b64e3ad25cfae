#pragma once

#include <cstddef>
#include <string>

namespace ferrox {

class CLeftTree;

// 32876 from the frame's menu: the checks of the disk view's selection
// ("请选择磁盘信息", "请正确磁盘信息"), then the launcher.
void RunLostPartitionScanMenuCommand(CLeftTree& diskTree);

// The lost-partition scan launcher (32863 of the tree's menu): refused
// while a scan runs; the selected disk, image or physical volume, the
// dialog CScanPartitionDlg, then the scan on a worker with the progress
// dialog "扫描丢失分区". The job holds a lease on the device it reads, so
// the source is not closed under the scan. The worker keeps what it finds
// to itself and hands it to the interface thread, which adds the records
// to the source (found again by its name) and their nodes under the
// source's node, and says how many were found.
void LaunchLostPartitionScan(CLeftTree& diskTree);

// The text at the end of a scan: how many partitions it added, and whether
// the user stopped it.
std::string PartitionScanSummary(std::size_t added, bool stopped);

}  // namespace ferrox
