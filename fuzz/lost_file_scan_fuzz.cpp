// Fuzzes the lost-file scans over a small, sound ext2 image that the input
// damages (inode tables, directory blocks and their ".." entries included):
// the tree is built, then the scattered-file climb and the deleted-inode
// scan with its slack names run twice each, as a user rerunning them would.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "extfs/ext_volume.h"
#include "fuzz/support/small_ext_image.h"
#include "scans/deleted_inode_scan.h"
#include "scans/scattered_file_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  fuzz::DamagedSmallVolume damaged(data, size);
  if (ExtVolume* volume = damaged.get()) {
    LostFileFindings findings;
    for (int run = 0; run < 2; ++run) {
      ScanScatteredFiles(*volume, &findings);
      ScanDeletedInodes(*volume, &findings);
    }
  }
  return 0;
}
