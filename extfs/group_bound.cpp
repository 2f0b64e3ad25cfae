#include "extfs/group_bound.h"

#include <algorithm>

namespace ferrox {

std::uint64_t GroupsOnDevice(const GroupLayout& layout, std::uint64_t deviceBlocks, std::uint64_t tableBlocks) {
  const std::uint64_t claimed = layout.groupCount;
  if (claimed == 0 || layout.blocksPerGroup == 0) return claimed;
  const std::uint64_t first = layout.firstDataBlock;
  const std::uint64_t starting = deviceBlocks > first ? (deviceBlocks - first - 1) / layout.blocksPerGroup + 1 : 0;
  std::uint64_t held = std::clamp<std::uint64_t>(starting, 1, claimed);
  if (layout.flexBg && layout.groupsPerFlex > 1 && held < claimed) {
    const std::uint64_t perFlex = layout.groupsPerFlex;
    const std::uint64_t flexEnd = (held + perFlex - 1) / perFlex * perFlex;
    const std::uint64_t roomForTables = deviceBlocks / std::max<std::uint64_t>(tableBlocks, 1);
    held = std::max(held, std::min({flexEnd, claimed, roomForTables}));
  }
  return held;
}

}  // namespace ferrox
