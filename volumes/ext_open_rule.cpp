#include "volumes/ext_open_rule.h"

namespace ferrox {

bool IsExtVariantName(std::string_view fsName) { return fsName == "EXT2" || fsName == "EXT3" || fsName == "EXT4"; }

bool OpensAsExtVolume(const PartitionRecord& record) {
  return record.isLvmPv == 0 && IsExtVariantName(record.fsName);
}

}  // namespace ferrox
