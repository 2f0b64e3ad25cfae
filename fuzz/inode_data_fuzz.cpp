// Bytes kept in an inode (fast symbolic link target, inline data with its
// "system.data" attribute) from an arbitrary inode record.
#include <cstddef>
#include <cstdint>
#include <span>

#include "extfs/inode_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto held = ferrox::DataHeldInInode(std::span<const std::uint8_t>(data, size));
  if (held && held->bytes.size() > size + ferrox::kInodeBlockBytes) __builtin_trap();
  return 0;
}
