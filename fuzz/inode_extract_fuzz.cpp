// Fuzzes inode extraction over the small ext2 image (see
// fuzz/support/small_ext_image.h). With flag bit 0x08 clear the input
// damages the image and a range of inode numbers and the inode held in a
// sector of the inode table are extracted (bytes 1-3 choose them); with it
// set the sound image is used and the rest of the input is an inode image
// as the inode editor hands it over. Output goes to a scratch folder
// removed after every input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "extfs/export_folder.h"
#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "fuzz/support/scratch_folder.h"
#include "fuzz/support/small_ext_image.h"

namespace {

constexpr std::size_t kCustomInodeBytes = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  static fuzz::SilentNotifier notifier;
  SetNotifier(&notifier);
  if (size < 4) return 0;
  const std::uint8_t flags = data[0];
  const bool customInode = flags & 8;
  const fuzz::DamagedSmallImage damaged(data, customInode ? 0 : size);
  const fuzz::ScopedImageOpener opener(damaged.bytes());

  ExtVolume volume;
  volume.SetDecodeThreads(fuzz::BuildThreads(flags));
  if (!volume.ConfigureForPartition(fuzz::SmallImageRecord(flags)) || !volume.BuildTree()) return 0;
  const fuzz::ScratchFolder scratch;
  const auto folder = ExportFolder::Open(scratch.path().string());
  if (!folder) return 0;
  Exporter exporter(volume);
  if (customInode) {
    std::vector<std::uint8_t> image(kCustomInodeBytes, 0);
    std::copy_n(data + 1, std::min(size - 1, image.size()), image.begin());
    exporter.ExtractCustomInode(image, 40, *folder);
  } else {
    exporter.ExtractInodes(data[1] % 40, data[2] % 40, *folder);
    exporter.ExtractInodeAtSector(data[1] % 24, data[3] % 8, *folder);
  }
  return 0;
}
