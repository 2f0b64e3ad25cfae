#pragma once

#include <string_view>

#include "storage/partition_record.h"

namespace ferrox {

// The variant names the EXT probe gives a file system ("EXT2", "EXT3",
// "EXT4"). The bare "EXT" marks an LVM2 physical volume or a logical volume
// that was not probed, neither of which is a file system to open as such.
bool IsExtVariantName(std::string_view fsName);

// Whether a partition record opens as an EXT volume: its EXT superblock was
// found (whatever the partition type byte, 0x83, 0x88, 0x8E or a GPT
// entry's) and it is not an LVM2 physical volume, whose contents are
// reached through its logical volumes. Every path that opens a partition by
// its names decides with this, so what the tree shows as EXT opens alike
// from the workbench and the command line.
bool OpensAsExtVolume(const PartitionRecord& record);

}  // namespace ferrox
