/*
 * Holds the fixed menus, key sequences and tool bar buttons as tables that tie texts to command
 * ids. Each table is a function-local static, built on the first call and shared by later ones, so
 * the returned references stay valid while the program runs. The ids link the tables: one command
 * can be a menu item, a key and a button at once.
 */
#include "present/menu_tables.h"

#include "present/command_ids.h"

namespace ferrox {

const std::vector<MenuPopup>& FrameMenu(int menuId) {
  static const std::vector<MenuPopup> menu128 = {
      {"&File", {{kOpenImage, "&Open Image"}}},
      {"&View",
       {{kViewToolbar, "&Toolbar"},
        {kViewStatusBar, "&Status Bar"},
        {kOpenFileTabs, "Op&en File Tabs"},
        {kFullScreen, "F&ull Screen"},
        {kWin2000Gripper, "Win2000 Gripper"}}},
      {"&Tool",
       {{kCreateRegionOld, "&Create Region"},
        {kCreateImage, "&Create Image"},
        {kScanDiskOld, "&Scan Disk(parition)"},
        {kExtractFreeSpace, "&Get Free Room"},
        {kRecoverMft, "&Recover MFT"},
        {kBackupMft, "&Bakeup MFT"}}},
      {"&Help", {{kAbout, "&About"}, {kHelp, "&Help"}}},
  };
  // Key names in these texts are plain label text padded with spaces. The bindings stand in
  // AcceleratorTable, so a changed key has to be edited in both places.
  static const std::vector<MenuPopup> menu129 = {
      {"文件", {{kOpenImage, "打开镜像文件     Ctrl+O"}, {kCloseProgram, "关闭             Ctrl+F4"}}},
      {"工具",
       {{kCreateRegion, "创建区域          Ctrl+Alt+C"},
        {kCreateImage, "创建镜像文件      Ctrl+Alt+J"},
        {kScanLostPartitions, "扫描丢失分区      Ctrl+Alt+P"},
        {kPartitionTable, "分区表操作"},
        {kExtractFreeSpace, "提取空闲空间"}}},
      {"帮助", {{kAbout, "关于     Ctrl+A"}, {kHelp, "帮助     F1"}}},
  };
  // About and help go out as kVolumeAbout and kVolumeHelp here, not as the kAbout and kHelp of the
  // other two menus.
  static const std::vector<MenuPopup> menu145 = {
      {"文件", {{kReopenDisk, "重新打开磁盘   Ctrl+Alt+D "}, {kClosePartition, "关闭分区       Ctrl+Shift+C"}}},
      {"恢复",
       {{kRecoverFile, "恢复文件       Ctrl+Alt+R"},
        {kRecoverSelected, "恢复选中文件   Ctrl+S"},
        {kFileStatistics, "文件大小统计   Ctrl+Alt+A"},
        {kSelectAll, "全部选择         F5"},
        {kSelectNone, "取消全部选择     F4"},
        {kScanLostFiles, "扫描丢失文件     CTrl+L"},
        {kManualExtract, "手动提取文件"},
        {kConvertEncoding, "转换编码"}}},
      {"帮助", {{kVolumeAbout, "关于     Ctrl+A"}, {kVolumeHelp, "帮助     F1"}}},
  };
  switch (menuId) {
    case 128: return menu128;
    case 145: return menu145;
    // An unknown id gets the disk view's menu, so the caller never has to handle a missing one.
    default: return menu129;
  }
}

// Each key sequence occurs once, and a new entry has to keep that for a key press to stay
// unambiguous.
const std::vector<Accelerator>& AcceleratorTable() {
  // Ctrl+S reaches "恢复选中文件"; the framework's own keys are not kept.
  static const std::vector<Accelerator> table = {
      {"Ctrl+O", kOpenImage},           {"Ctrl+F4", kCloseProgram},    {"Ctrl+Alt+C", kCreateRegion},
      {"Ctrl+Alt+J", kCreateImage},     {"Ctrl+Alt+P", kScanLostPartitions},
      {"Ctrl+Alt+O", kPartitionTable},  {"Ctrl+Alt+G", kExtractFreeSpace},
      {"Ctrl+A", kAbout},               {"F1", kHelp},                 {"Ctrl+Alt+D", kReopenDisk},
      {"Ctrl+Shift+C", kClosePartition}, {"Ctrl+Alt+R", kRecoverFile}, {"Ctrl+S", kRecoverSelected},
      {"Ctrl+Alt+A", kFileStatistics},  {"F5", kSelectAll},            {"F4", kSelectNone},
      {"Ctrl+L", kScanLostFiles},
  };
  return table;
}

const std::vector<ToolbarButton>& ToolbarButtons() {
  // The six disk view buttons come first, then the seven of the volume view, so picking by
  // `volumeView` keeps each group in order.
  static const std::vector<ToolbarButton> buttons = {
      {kOpenImage, "打开镜像文件", false},      {kCreateRegion, "创建区域", false},
      {kCreateImage, "创建镜像文件", false},    {kScanLostPartitions, "扫描丢失分区", false},
      {kPartitionTable, "分区表操作", false},   {kExtractFreeSpace, "提取空闲空间", false},
      {kReopenDisk, "重新打开磁盘", true},      {kRecoverFile, "恢复文件", true},
      {kRecoverSelected, "恢复选中文件", true}, {kSelectAll, "全部选择", true},
      {kSelectNone, "取消全部选择", true},      {kScanLostFiles, "扫描丢失文件", true},
      {kManualExtract, "手动提取文件", true},
  };
  return buttons;
}

}  // namespace ferrox
