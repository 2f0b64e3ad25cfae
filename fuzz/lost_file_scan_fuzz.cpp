// Fuzzes the lost-file scans over a small, sound ext2 image that the input
// damages (inode tables, directory blocks and their ".." entries included):
// the tree is built, then the scattered-file climb and the deleted-inode
// scan with its slack names run twice each, as a user rerunning them would,
// and the undelete merges every scan and writes its finds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "extfs/ext_volume.h"
#include "fuzz/support/small_ext_image.h"
#include "scans/deleted_inode_scan.h"
#include "scans/scattered_file_scan.h"
#include "scans/undelete/lost_files.h"
#include "scans/undelete/undelete_writer.h"
#include "fuzz/support/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrox;
  {
    fuzz::DamagedSmallVolume damaged(data, size);
    if (ExtVolume* volume = damaged.get()) {
      LostFileFindings findings;
      for (int run = 0; run < 2; ++run) {
        ScanScatteredFiles(*volume, &findings);
        ScanDeletedInodes(*volume, &findings);
      }
    }
  }
  fuzz::DamagedSmallVolume again(data, size);
  if (ExtVolume* volume = again.get()) {
    LostFileSet set;
    GatherLostFiles(*volume, &set);
    const fuzz::ScratchFolder scratch;
    if (auto folder = ExportFolder::Open(scratch.path().string()); folder && !scratch.path().empty()) {
      UndeleteOptions options;
      options.earlierVersions = true;
      options.includeDamaged = true;
      UndeleteWriter writer(*volume, *folder, options);
      writer.WriteAll(set, [](const FindReport&) {});
    }
  }
  return 0;
}
