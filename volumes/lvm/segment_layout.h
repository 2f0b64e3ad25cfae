#pragma once

#include <cstdint>
#include <string>

#include "storage/lvm_records.h"

namespace ferrox {

// How a segment's bytes can be found on its physical volumes. Only
// "striped" segments (a linear one is "striped" with one stripe) keep the
// logical volume's bytes themselves in their areas; raid, mirror, thin,
// cache, snapshot and the other kinds hold metadata, copies or references
// that a plain mapping would return as wrong data.
enum class SegmentLayout {
  kReadable,
  kUnsupportedType,  // not a "striped" segment
  kInvalidStripes,   // a stripe count, list or size that maps nowhere
};

// LVM2 stripes a segment over at most this many physical volumes.
inline constexpr std::int32_t kMaxStripes = 128;

// The layout of `segment`, whose extents are `extentSize` sectors (0 when
// that is not known: the stripe size is then only checked for being
// positive). A segment without a "type" key is taken as striped.
SegmentLayout ClassifySegment(const LvmSegment& segment, std::uint32_t extentSize);

// The message that refuses to open `volume` because of a segment of that
// layout.
std::string LayoutRefusalText(const LvmLogicalVolume& volume, const LvmSegment& segment, SegmentLayout layout);

}  // namespace ferrox
