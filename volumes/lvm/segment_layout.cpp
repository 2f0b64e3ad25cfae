#include "volumes/lvm/segment_layout.h"

namespace ferrox {

SegmentLayout ClassifySegment(const LvmSegment& segment, std::uint32_t extentSize) {
  if (!segment.type.empty() && segment.type != "striped") return SegmentLayout::kUnsupportedType;
  const std::int32_t count = segment.stripeCount;
  // A count of 0 is a block without "stripe_count": one area, as linear.
  if (count < 0 || count > kMaxStripes) return SegmentLayout::kInvalidStripes;
  if (count <= 1) return segment.stripes.size() > 1 ? SegmentLayout::kInvalidStripes : SegmentLayout::kReadable;
  if (segment.stripes.size() != static_cast<std::size_t>(count)) return SegmentLayout::kInvalidStripes;
  // Every stripe holds the same number of extents, and the device mapper
  // accepts only areas that are a whole number of chunks.
  if (segment.stripeSize <= 0 || segment.extentCount % static_cast<std::uint32_t>(count) != 0) {
    return SegmentLayout::kInvalidStripes;
  }
  if (extentSize != 0) {
    const std::uint64_t areaSectors =
        static_cast<std::uint64_t>(segment.extentCount / static_cast<std::uint32_t>(count)) * extentSize;
    if (areaSectors % static_cast<std::uint64_t>(segment.stripeSize) != 0) return SegmentLayout::kInvalidStripes;
  }
  return SegmentLayout::kReadable;
}

std::string LayoutRefusalText(const LvmLogicalVolume& volume, const LvmSegment& segment, SegmentLayout layout) {
  if (layout == SegmentLayout::kUnsupportedType) return "逻辑卷" + volume.name + "的段类型" + segment.type + "不支持读取";
  return "逻辑卷" + volume.name + "的条带信息无效";
}

}  // namespace ferrox
