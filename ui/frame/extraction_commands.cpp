#include "ui/frame/extraction_commands.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "extfs/export_names.h"
#include "extfs/ext_volume.h"
#include "extfs/free_space.h"
#include "extfs/name_encoding.h"
#include "present/context_menus.h"
#include "present/device_tree.h"
#include "storage/notifier.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/operation_launcher.h"
#include "ui/frame/panes.h"
#include "ui/frame/save_command.h"
#include "ui/kit/dialog_host.h"
#include "volumes/ext_open_rule.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

constexpr std::string_view kFreeSpaceFileSuffix = "_freespace.img";
constexpr std::string_view kVolumeNotOpenText = "分区尚未打开";

std::string FreeSpaceSummary(const FreeSpaceResult& result, const std::string& path, std::uint32_t blockSize) {
  if (!result.extracted) return "没有写入空闲空间";
  std::string text = result.stopped ? "已停止：" : "完成：";
  text += "空闲块 " + std::to_string(result.blocksWritten) + " 个（" +
          std::to_string(result.blocksWritten * blockSize) + " 字节）写入 " + path;
  if (result.blocksUnreadable != 0) text += "；无法读取 " + std::to_string(result.blocksUnreadable) + " 个";
  if (result.writeFailed) text += "；写入失败";
  return text;
}

}  // namespace

std::string FreeSpaceOutputPath(const std::string& chosen, const std::string& partitionName) {
  std::error_code error;
  if (!std::filesystem::is_directory(chosen, error)) return chosen;
  std::string path = chosen;
  if (path.back() != '/') path += '/';
  return path + OutputName(partitionName) + std::string(kFreeSpaceFileSuffix);
}

void RunFreeSpaceCommand(CLeftTree& diskTree) {
  TreeListModel& tree = diskTree.items();
  TreeListItem* node = tree.GetSelectedItem();
  if (!node) {
    Notify("没有选择分区", "");
    return;
  }
  if (!IsExtVariantName(tree.GetItemText(node, kFsTypeColumn))) {
    Notify("不是EXT分区", "");
    return;
  }
  const TreeListItem* parent = tree.GetParentItem(node);
  // Free space is read from a partition of a disk or image (a region or a
  // partition the scan found counts as one); a logical volume has no such
  // place.
  const DeviceNodeKind kind = tree.GetDeviceKind(node);
  const bool partitionNode = kind == DeviceNodeKind::kPartition || kind == DeviceNodeKind::kScanFind ||
                         kind == DeviceNodeKind::kRegion;
  if (!parent || !partitionNode) {
    Notify("请正确选择分区", "");
    return;
  }
  OperationLauncher& operations = diskTree.operations();
  if (!operations.MayLaunch(Operation::kFreeSpace)) return;
  const std::string name = tree.GetItemText(node, 0);
  // The record is copied here: the worker must not depend on the source
  // lists while the user may close an image.
  // A find on a physical volume is looked up among the volume's finds,
  // whatever its name.
  const bool onPhysicalVolume = tree.GetParentItem(parent) != nullptr;
  const NamedVolume found = FindVolumeByNames(diskTree.frame().lists(), tree.GetItemText(parent, 0), name, onPhysicalVolume);
  const auto* record = std::get_if<PartitionRecord*>(&found);
  if (!record || !*record) {
    Notify("请正确选择分区", "");
    return;
  }
  const PartitionRecord partition = **record;
  const std::optional<std::string> chosen = OperationLauncher::AskOutputFolder();
  if (!chosen) return;
  const std::string path = FreeSpaceOutputPath(*chosen, name);
  SourceLists& lists = diskTree.frame().lists();
  std::vector<std::string> loadedPaths = lists.LoadedPaths();
  operations.Start(
      Operation::kFreeSpace,
      [partition, path, loadedPaths](ProgressSink& sink) {
        ExtVolume volume;
        volume.SetProgress(&sink);
        const FreeSpaceResult result = ExtractFreeSpace(volume, partition, path, loadedPaths);
        ReportFreeSpaceResult(result);
        Notify(FreeSpaceSummary(result, path, volume.blockSize()), "");
      },
      {}, lists.Lease({partition.diskPath}));
}

void RunInodeExtractionCommand(CLeftTree& tree) {
  OperationLauncher& operations = tree.operations();
  if (!operations.MayLaunch(Operation::kExtract)) return;
  ExtVolume* volume = tree.IdleVolume();
  if (!volume || !volume->HasGroups()) {
    Notify(kVolumeNotOpenText, "error");
    return;
  }
  const std::optional<InodeExtractionChoice> choice = Dialogs().ChooseInodeExtraction();
  if (!choice || choice->choice < 0 || choice->choice > 2) return;
  std::optional<EditedInode> edited;
  if (choice->choice == 2) {
    // The editor reads the volume on the interface thread: only while no
    // operation works on it.
    if (!tree.IdleVolume()) {
      Notify("等待当前操作完成!", "error");
      return;
    }
    edited = Dialogs().EditInode(*volume);
    if (!edited) return;
  }
  const std::shared_ptr<ExportFolder> folder = OperationLauncher::AskExportFolder();
  if (!folder) return;
  auto image = std::make_shared<std::optional<EditedInode>>(std::move(edited));
  volume->SetProgress(&operations.Dialog(Operation::kExtract).sink());
  operations.Start(Operation::kExtract, [volume, request = *choice, folder, image](ProgressSink& sink) {
    SilentExportListener listener;
    Exporter exporter(*volume, &listener);
    switch (request.choice) {
      case 0: exporter.ExtractInodes(request.firstInode, request.inodeCount, *folder); break;
      // The count of the sector form is the record's index in the sector.
      case 1: exporter.ExtractInodeAtSector(request.firstSector, request.sectorCount, *folder); break;
      default: exporter.ExtractCustomInode((*image)->image, (*image)->number, *folder); break;
    }
    // The editor's record is released once the worker is done with it.
    image->reset();
    exporter.NotifyReadFailures();
    const int full = exporter.OutputFullError();
    Notify(ExportSummaryText(exporter.totals(), full == 0 && sink.StopRequested(), full, listener.cuts), "");
  });
}

void RunEncodingCommand(CLeftTree& tree) {
  ExtVolume* volume = tree.IdleVolume();
  if (!volume) {
    Notify("等待当前操作完成!", "error");
    return;
  }
  const std::optional<int> choice = Dialogs().ChooseNameEncoding();
  if (!choice) return;
  const bool wanted = *choice == 1;
  if (wanted == volume->utf8Names()) {
    Notify("目前编码与修改一致，不需转换!", "");
    return;
  }
  volume->SetUtf8Names(wanted);
  ReapplyNameEncoding(*volume);
  tree.RebuildBranches();
}

}  // namespace ferrox
