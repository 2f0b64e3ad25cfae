#include "extfs/name_encoding.h"

#include <string>

#include "extfs/ext_volume.h"

namespace ferrox {

void ReapplyNameEncoding(ExtVolume& volume) {
  InodeMap& map = volume.tree().inodes;
  for (std::uint32_t slot = 0; slot < map.nodeCount(); ++slot) {
    FileNode& node = map.At(slot);
    // Copied first: storing the new name may move the arena the view lies in.
    const std::string raw(map.RawName(node));
    if (raw.empty()) continue;
    map.SetName(node, volume.ShownName(raw), raw);
  }
}

}  // namespace ferrox
