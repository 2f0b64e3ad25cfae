#include <string_view>

#include "storage/source_lists.h"
#include "volumes/ext_open_rule.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {
namespace {

bool EndsWithScan(std::string_view text) { return text.ends_with("scan"); }

}  // namespace

NamedVolume FindVolumeByNames(SourceLists& lists, const std::string& parentText, const std::string& itemText,
                              bool logicalVolumeMode) {
  if (!logicalVolumeMode && !EndsWithScan(itemText)) {
    for (auto& source : lists.diskSources) {
      if (source.displayName() != parentText) continue;
      // The tree shows a mounted partition by its mount point.
      for (auto& partition : source.partitions) {
        const bool named =
            partition.name == itemText || (!partition.driveLetter.empty() && partition.driveLetter == itemText);
        if (named && OpensAsExtVolume(partition)) return &partition;
      }
      return std::monostate{};
    }
    return std::monostate{};
  }
  for (auto& physical : lists.physicalVolumes) {
    if (physical.deviceName != parentText) continue;
    for (auto& logical : physical.logicalVolumes) {
      if (logical.name == itemText) return &logical;
    }
    for (auto& scanned : physical.scannedPartitions) {
      if (scanned.name == itemText || (!scanned.driveLetter.empty() && scanned.driveLetter == itemText)) {
        return &scanned;
      }
    }
    return std::monostate{};
  }
  return std::monostate{};
}

}  // namespace ferrox
