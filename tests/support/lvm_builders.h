#pragma once

#include <cstdint>
#include <string>

#include "storage/lvm_records.h"

namespace ferrox::testing {

// A linear segment of `count` extents from logical extent `start`, placed at
// physical extent `pvStart` of the volume with uuid `pv`.
inline LvmSegment MakeSegment(std::int32_t start, std::uint32_t count, const std::string& pv,
                              std::uint64_t pvStart) {
  LvmSegment segment;
  segment.startExtent = start;
  segment.extentCount = count;
  segment.stripeCount = 1;
  segment.pvId = pv;
  segment.pvStartExtent = pvStart;
  return segment;
}

}  // namespace ferrox::testing
