/*
 * Adds the partitions found by a scan to the device tree, under the node of the source that was
 * scanned. FindScanSourceNode locates that node by its text and kind, and ListScannedPartitions
 * looks up the same name in the source lists and inserts a row for each find not yet shown. The
 * row's own text is what marks a find as shown, so listing a source again adds only new ones.
 */
#include "present/scanned_partition_nodes.h"

#include <cinttypes>
#include <cstdio>
#include <limits>
#include <vector>

#include "present/device_tree.h"
#include "volumes/source_lookup.h"

namespace ferrox {
namespace {

// The format must hold exactly one conversion, for a long double ("%.1Lf").
std::string Printed(const char* format, long double value, const char* unit) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return std::string(buffer) + unit;
}

// Picks the drive letter or else the name, the same choice the inserting loop makes for column 0;
// the two must stay alike or repeated listings would add duplicates.
bool HasNodeFor(const TreeListModel& tree, const TreeListItem* item, const PartitionRecord& record) {
  const std::string& text = record.driveLetter.empty() ? record.name : record.driveLetter;
  for (const TreeListItem* child : tree.Children(item)) {
    if (tree.GetItemText(child) == text) return true;
  }
  return false;
}

}  // namespace

std::string ScanFindSizeText(std::uint64_t bytes) {
  const long double value = static_cast<long double>(bytes);
  const long double gb = value / (1024.0L * 1024.0L * 1024.0L);
  if (gb > 0.0001L && gb < 0.1L) return Printed("%.1Lf", value / (1024.0L * 1024.0L), " MB");
  if (gb < 0.0001L) return Printed("%.1Lf", value / 1024.0L, " KB");
  return Printed("%.1Lf", gb, " GB");
}

// Disks and images are matched at top level, physical volumes one level down under a volume group.
// The kind is checked as well as the text, so another sort of node with the same text is passed
// over.
TreeListItem* FindScanSourceNode(const TreeListModel& tree, const std::string& name, bool physicalVolume) {
  for (TreeListItem* top : tree.Children(nullptr)) {
    const DeviceNodeKind kind = tree.GetDeviceKind(top);
    if (!physicalVolume && kind == DeviceNodeKind::kSource && tree.GetItemText(top) == name) return top;
    if (physicalVolume && kind == DeviceNodeKind::kLvmGroup) {
      for (TreeListItem* child : tree.Children(top)) {
        if (tree.GetDeviceKind(child) == DeviceNodeKind::kPhysicalVolume && tree.GetItemText(child) == name) {
          return child;
        }
      }
    }
  }
  return nullptr;
}

std::size_t ListScannedPartitions(SourceLists& lists, TreeListModel& tree, TreeListItem* item, bool physicalVolume,
                                  const std::string& name) {
  if (!item) return 0;
  const std::vector<PartitionRecord>* records = nullptr;
  if (physicalVolume) {
    if (const auto* volume = FindPhysicalVolumeByDeviceName(lists, name)) records = &volume->scannedPartitions;
  } else if (const auto* source = FindSourceByDisplayName(lists, name)) {
    records = &source->partitions;
  }
  // No source has this name, which counts as nothing inserted.
  if (!records) return 0;
  std::size_t inserted = 0;
  for (const auto& record : *records) {
    // Rows added earlier in this loop count too, so of two finds with the same text only the first
    // gets a row.
    if (!record.foundByScan || HasNodeFor(tree, item, record)) continue;
    TreeListItem* node = tree.InsertItem(record.driveLetter.empty() ? record.name : record.driveLetter, item);
    tree.SetItemData(node, DeviceNodeKind::kScanFind);
    tree.SetItemImage(node, kScanFindIcon);
    // The variant name on physical volumes too, so a find opens wherever it
    // was found.
    if (record.typeByte == 0x83) tree.SetItemText(node, record.fsName, kFsTypeColumn);
    char start[40];
    std::snprintf(start, sizeof start, "%" PRIu64 " sectors", record.startSector);
    tree.SetItemText(node, start, kStartColumn);
    // Clamped before multiplying: from 2^55 sectors on, the product would wrap around 64 bits and
    // show a small size. The clamped value reads "17179869184.0 GB".
    const std::uint64_t bytes =
        record.sectorCount > std::numeric_limits<std::uint64_t>::max() / 512 ? std::numeric_limits<std::uint64_t>::max()
                                                                            : record.sectorCount * 512;
    tree.SetItemText(node, ScanFindSizeText(bytes), kSizeColumn);
    ++inserted;
  }
  return inserted;
}

}  // namespace ferrox
