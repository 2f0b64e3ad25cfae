#include "cli/region_option.h"

#include <cstdio>

#include "cli/node_lookup.h"
#include "present/tree_item_data.h"
#include "storage/notifier.h"
#include "storage/source_lists.h"
#include "tools/region.h"

namespace ferrox::cli {
namespace {

std::optional<std::uint64_t> ParseAmount(std::string text) {
  RegionUnit unit = RegionUnit::kSectors;
  if (!text.empty()) {
    switch (text.back()) {
      case 's': unit = RegionUnit::kSectors; text.pop_back(); break;
      case 'K': unit = RegionUnit::kKilobytes; text.pop_back(); break;
      case 'M': unit = RegionUnit::kMegabytes; text.pop_back(); break;
      case 'G': unit = RegionUnit::kGigabytes; text.pop_back(); break;
      default: break;
    }
  }
  return ParseRegionAmount(text, unit);
}

// Sizes of a region's row, by the rule of its dialog: MB between 0.0001
// and 0.1 GB, KB below, GB above.
std::string RegionSizeText(std::uint64_t bytes) {
  const double gigabytes = static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0);
  char text[64];
  if (gigabytes > 0.0001 && gigabytes < 0.1) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else if (gigabytes < 0.0001) {
    std::snprintf(text, sizeof text, "%.1f KB", static_cast<double>(bytes) / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", gigabytes);
  }
  return text;
}

}  // namespace

bool CreateRegionOption(CliContext& context, const std::string& value) {
  // DISK may hold colons itself (a path): START and SIZE are the last two.
  const std::size_t sizeColon = value.rfind(':');
  const std::size_t startColon = sizeColon == std::string::npos || sizeColon == 0 ? std::string::npos
                                                                                   : value.rfind(':', sizeColon - 1);
  if (startColon == std::string::npos || startColon == 0) {
    std::fprintf(stderr, "ferrox: --region wants DISK:START:SIZE, got %s\n", value.c_str());
    return false;
  }
  const std::string diskName = value.substr(0, startColon);
  const auto start = ParseAmount(value.substr(startColon + 1, sizeColon - startColon - 1));
  const auto size = ParseAmount(value.substr(sizeColon + 1));
  if (!start || !size) {
    Notify(kRegionValueWrongText, kApplicationTitle, MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  DiskSource* disk = nullptr;
  for (auto& source : diskSources) {
    if (source.displayName() == diskName) disk = &source;
  }
  TreeListItem* node = FindDeviceNode(context.deviceModel, diskName);
  if (!disk || !node) {
    Notify("请正确选择磁盘", "error", MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  const std::string refusal = CheckRegion(*disk, *start, *size);
  if (!refusal.empty()) {
    Notify(refusal, kApplicationTitle, MessageButtons::kOk, MessageIcon::kError);
    return false;
  }
  if (!CreateRegion(*disk, *start, *size)) return false;
  const PartitionRecord& region = disk->partitions.back();
  auto& model = context.deviceModel;
  TreeListItem* item = model.InsertItem(region.name, node);
  model.SetItemData(item, DeviceNodeKind::kRegion);
  model.SetItemText(item, region.diskPath, 1);
  model.SetItemText(item, "未知", 2);
  model.SetItemText(item, RegionSizeText(region.startSector * 512), 3);
  model.SetItemText(item, RegionSizeText(region.sectorCount * 512), 4);
  return true;
}

}  // namespace ferrox::cli
