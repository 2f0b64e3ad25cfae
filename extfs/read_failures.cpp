/*
 * Builds the user-facing texts from plain counts. The tree build's message reads counters the
 * build stores as its last step, so it has to be sent after that.
 */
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

std::string TreeCycleText(std::uint64_t entries) { return std::to_string(entries) + "个目录项指向其上级目录，已忽略"; }

void NotifyTreeBuilt(const ExtVolume& volume) {
  std::string text;
  if (volume.tree().treeUnreadableBlocks != 0) text = TreeReadFailureText(volume.tree().treeUnreadableBlocks);
  if (volume.tree().treeCycleEntries != 0) {
    // The separator goes in only after a read-failure sentence: 0 blocks and 3 entries give the
    // cycle text alone.
    if (!text.empty()) text += "；";
    text += TreeCycleText(volume.tree().treeCycleEntries);
  }
  if (!text.empty()) {
    Notify(text, kReadFailureCaption);
    return;
  }
  Notify("success", kApplicationTitle);
}

}  // namespace ferrox
