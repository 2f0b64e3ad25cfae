#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "extfs/ext_volume.h"
#include "storage/notifier.h"
#include "volumes/lvm/logical_volume_device.h"
#include "volumes/lvm/lvm_mapping.h"

namespace ferrox {

int ExtVolume::OpenLogicalVolume(const LogicalVolumeHolders& holders) {
  ExtFileSystem& fs = open_.fileSystem;
  open_.tree.roots.clear();
  open_.tree.inodes.Clear();
  fs.device.reset();
  const LvmLogicalVolume* logicalVolume = fs.logicalVolume;
  if (logicalVolume == nullptr) return -1;
  if (logicalVolume->segments.empty()) return 0;
  // A segment whose areas do not simply hold the volume's bytes (raid,
  // thin, snapshot, a damaged stripe list...) would give wrong data.
  if (const LayoutFault fault = CheckLogicalVolumeLayout(holders, *logicalVolume);
      fault.layout != SegmentLayout::kReadable) {
    Notify(LayoutRefusalText(*logicalVolume, logicalVolume->segments[fault.segment], fault.layout), "error");
    return -1;
  }
  // The superblock lies in the first segment: every stripe of it must be
  // loaded.
  const LvmSegment& first = logicalVolume->segments.front();
  std::vector<const std::string*> firstIds{&first.pvId};
  if (first.stripeCount > 1) {
    for (const auto& stripe : first.stripes) firstIds.push_back(&stripe.pvId);
  }
  for (const std::string* id : firstIds) {
    if (holders.Find(*id) != nullptr) continue;
    std::string text = "%s没有加载";
    text.replace(text.find("%s"), 2, *id);
    Notify(text, kApplicationTitle);
    return -1;
  }
  // The superblock and the descriptors are read through the segments like
  // every other block: on a striped volume they need not lie on the first
  // stripe, nor after a short first segment on its volume. The device opens
  // each physical volume once and keeps it for the later reads of this
  // volume (a listing, an export).
  fs.device = std::make_unique<LogicalVolumeDevice>(*logicalVolume, holders);
  if (!fs.ReadSuperblock() || !fs.LoadGroupEntries()) {
    fs.device.reset();
    return -1;
  }
  const std::uint64_t inodes = fs.inodesCount();
  operation_.SetByteStep(inodes >= fs.descriptorFreeInodes ? (inodes - fs.descriptorFreeInodes) / 100 : 0);
  operation_.Begin(100, 1);
  return BuildLogicalVolumeTree();
}

}  // namespace ferrox
