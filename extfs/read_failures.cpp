#include "extfs/read_failures.h"

#include "extfs/ext_volume.h"
#include "storage/notifier.h"

namespace ferrox {

std::string TreeReadFailureText(std::uint64_t blocks) {
  return std::to_string(blocks) + "个块无法读取，目录树不完整";
}

std::string ExportReadFailureText(std::uint64_t blocks, std::uint64_t files) {
  return std::to_string(blocks) + "个块无法读取，" + std::to_string(files) + "个文件或文件夹未能完整导出";
}

void NotifyTreeBuilt(const ExtVolume& volume) {
  if (volume.tree().treeUnreadableBlocks != 0) {
    Notify(TreeReadFailureText(volume.tree().treeUnreadableBlocks), kReadFailureCaption);
    return;
  }
  Notify("success", kApplicationTitle);
}

}  // namespace ferrox
