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

}  // namespace ferrox
