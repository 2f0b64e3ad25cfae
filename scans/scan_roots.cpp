/*
 * Edits only the volume's list of root slots; the nodes stay untouched.
 */
#include "scans/scan_roots.h"

#include <algorithm>

#include "extfs/ext_volume.h"

namespace ferrox {

void RemoveRoot(ExtVolume& volume, std::uint32_t slot) {
  auto& roots = volume.tree().roots;
  // Every copy goes; an absent slot changes nothing.
  roots.erase(std::remove(roots.begin(), roots.end(), slot), roots.end());
}

void RestoreRoots(ExtVolume& volume, std::span<const std::uint32_t> roots) {
  // `roots` must not view this same list.
  volume.tree().roots.assign(roots.begin(), roots.end());
}

}  // namespace ferrox
