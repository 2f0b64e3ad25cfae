#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/device.h"
#include "storage/source_lists.h"
#include "tools/image_target.h"

namespace ferrox {

// What an imaging source text names, opened for reading. `device` is the
// device the map and the bad-sector numbers describe: the disk for a disk,
// a partition, a region or a physical volume (so sector numbers are the
// disk's), the logical volume itself for a logical volume (numbers are its
// own offsets). [offset, offset + size) is the named node on it.
struct ImageSource {
  std::unique_ptr<Device> device;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool logicalVolume = false;
  // The storage the copy reads, for the target guards.
  std::vector<ByteRange> reads;
  // The claim on the sources of `reads` while the copy runs.
  SourceLease lease;
};

// The node a source text names, by the rules of the imaging dialog: with
// an empty parent (or "LVM") the item alone names a disk by its display
// name, or with `lvmSource` a physical volume by its device name; with a
// parent, a partition or region of that disk by drive letter or name, or
// with `lvmSource` a logical volume of that physical volume, else a file
// system the lost-partition scan found on it (by name or drive letter), as
// a stretch of the volume's device. The size is cut to what the device
// holds. On the lists' thread; the source then reads without the lists and
// holds a lease on what it reads. False when nothing is named or the device
// cannot be opened.
bool ResolveImageSource(SourceLists& lists, const std::string& parentText, const std::string& itemText, bool lvmSource,
                        ImageSource& source);

// The disk or partition a target disk text names: its path and byte range
// (a partition's own size, not its disk's). False when nothing is named.
bool ResolveImageTarget(SourceLists& lists, const std::string& parentText, const std::string& itemText,
                        ByteRange& target);

}  // namespace ferrox
