#include "volumes/lvm/lvm_label.h"

namespace ferrox {

// Placeholder until the LVM2 parser lands: no area is a physical volume.
int ProbeLvmLabel(Device&, LvmPhysicalVolume&, std::uint64_t) { return kLvmNoLabel; }

}  // namespace ferrox
