#include "cli/region_option.h"

#include <cstdio>

#include "cli/node_lookup.h"
#include "present/region_rows.h"
#include "storage/notifier.h"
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
  for (auto& source : context.lists.diskSources) {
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
  AddRegionNode(context.deviceModel, node, disk->partitions.back());
  return true;
}

}  // namespace ferrox::cli
