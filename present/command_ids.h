#pragma once

namespace ferrox {

// Command ids of the menus, the tool bar and the context menus.
enum CommandId : int {
  // Menu 129 (disk view).
  kOpenImage = 32792,
  kCloseProgram = 32908,
  kCreateRegion = 32867,
  kCreateImage = 32803,
  kScanLostPartitions = 32876,
  kPartitionTable = 32858,
  kExtractFreeSpace = 32806,
  kAbout = 57664,
  kHelp = 32808,
  // Menu 145 (volume view).
  kReopenDisk = 32822,
  kClosePartition = 32912,
  kRecoverFile = 32854,
  kRecoverSelected = 32855,
  kFileStatistics = 32879,
  kSelectAll = 32828,
  kSelectNone = 32830,
  kScanLostFiles = 32874,
  kManualExtract = 32922,
  kConvertEncoding = 32925,
  kVolumeAbout = 32831,
  kVolumeHelp = 32833,
  // Menu 128 (no document).
  kViewToolbar = 59392,
  kViewStatusBar = 59393,
  kOpenFileTabs = 32771,
  kFullScreen = 32772,
  kWin2000Gripper = 32781,
  kCreateRegionOld = 32802,
  kScanDiskOld = 32805,
  kRecoverMft = 32841,
  kBackupMft = 32843,
  // Context menu 143 (disk or LVM node).
  kScanWholeDisk = 32863,
  kImageDisk = 32793,
  kCloseImage = 32875,
  kRefreshGroup = 32921,
  // Context menu 144 (partition).
  kImagePartition = 32795,
  kScanPartition = 32873,
  // Context menu 136 (volume-view tree).
  kSaveSelectedNode = 32784,
  kSaveCheckedNodes = 32849,
  kNodeStatistics = 32883,
  // Context menu 148 (volume-view file list).
  kSaveSelectedRow = 32835,
  kSaveCheckedRows = 32868,
  kRowStatistics = 32885,
  // Context menu 131 (tab bar).
  kCloseTab = 32872,
};

}  // namespace ferrox
