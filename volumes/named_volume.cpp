#include "volumes/named_volume.h"

#include <variant>

#include "storage/source_lists.h"
#include "volumes/ext_open_rule.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

NamedExtVolume FindNamedVolume(SourceLists& lists, const std::string& text) {
  NamedExtVolume named;
  const auto comma = text.rfind(',');
  if (comma != std::string::npos) {
    // The same lookup the workbench does for a tree item: partitions and
    // scanned partitions first, then logical volumes.
    const std::string parent = text.substr(0, comma);
    const std::string item = text.substr(comma + 1);
    for (const bool logicalVolumeMode : {false, true}) {
      const NamedVolume found = FindVolumeByNames(lists, parent, item, logicalVolumeMode);
      if (const auto* partition = std::get_if<PartitionRecord*>(&found)) {
        named.partition = *partition;
        return named;
      }
      if (const auto* volume = std::get_if<LvmLogicalVolume*>(&found)) {
        named.logicalVolume = *volume;
        return named;
      }
    }
    return named;
  }
  for (const auto& source : lists.diskSources) {
    if (source.path != text && source.displayName() != text) continue;
    const PartitionRecord* only = nullptr;
    int count = 0;
    for (const auto& partition : source.partitions) {
      if (OpensAsExtVolume(partition)) {
        only = &partition;
        ++count;
      }
    }
    if (count == 1) named.partition = only;
    return named;
  }
  return named;
}

}  // namespace ferrox
