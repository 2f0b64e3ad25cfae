#pragma once

#include <cstdint>

#include "storage/device.h"
#include "storage/lvm_records.h"

namespace ferrox {

// Result codes of ProbeLvmLabel.
inline constexpr int kLvmLabelFound = 0;
inline constexpr int kLvmNoLabel = 1;
inline constexpr int kLvmAllocationFailed = -1;

// Reads the label sector (sector 1) of the area at `startSector` and, when
// it carries "LABELONE", parses the label and the current metadata copy into
// `record`. Returns kLvmNoLabel (record untouched), kLvmLabelFound (parsed
// as far as the text went) or kLvmAllocationFailed.
int ProbeLvmLabel(Device& device, LvmPhysicalVolume& record, std::uint64_t startSector);

// The same, parsing at most `textBudget` bytes of metadata text and taking
// the bytes parsed off it. The table walk gives one budget of the source's
// size to all the areas of a source: physical volumes there have metadata
// areas of their own, so their texts together never exceed the source, while
// table entries that lead to one volume over and over would otherwise parse
// the same text once per entry and hold records many times the source's size.
int ProbeLvmLabel(Device& device, LvmPhysicalVolume& record, std::uint64_t startSector, std::uint64_t& textBudget);

}  // namespace ferrox
