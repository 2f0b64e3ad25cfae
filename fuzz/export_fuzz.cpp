// Fuzzes export over the small ext2 image damaged by the input (see
// fuzz/support/small_ext_image.h): the tree is built and then the whole
// root, and one node as a single-node export, are written into a scratch
// folder that is removed after every input. Flag bit 0x08 exports the
// node of inode 15 (indirect blocks), else that of inode 14 (extents).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "extfs/export_folder.h"
#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "fuzz/support/scratch_folder.h"
#include "fuzz/support/small_ext_image.h"

namespace {

// Export makes plain files and folders only: a symbolic link comes out as
// a file holding its target, so no link can lead a later write elsewhere.
bool OnlyFilesAndFolders(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const auto type = it->symlink_status(error).type();
    if (type != std::filesystem::file_type::regular && type != std::filesystem::file_type::directory) return false;
  }
  return !error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  fuzz::DamagedSmallVolume damaged(data, size);
  if (damaged.get() == nullptr) return 0;
  ExtVolume& volume = *damaged.get();
  const std::uint8_t flags = data[0];
  const fuzz::ScratchFolder scratch;
  const auto folder = ExportFolder::Open(scratch.path().string());
  if (!folder) return 0;
  Exporter exporter(volume);
  const std::uint32_t root = volume.tree().inodes.Find(2);
  if (root != kNoSlot) exporter.ExportChildren(root, *folder);
  const std::uint32_t node = volume.tree().inodes.Find((flags & 8) ? 15 : 14);
  if (node != kNoSlot) exporter.ExportNode(node, *folder);
  if (!OnlyFilesAndFolders(scratch.path())) __builtin_trap();
  return 0;
}
