/*
 * Finds the record behind a device-tree node and turns it into name and value rows.
 * InformationRows picks the lookup by the node's kind and uses the node's text, or for nested
 * nodes also the parent's text, as the key; a builder for that record type then formats the rows.
 * Nothing is cached, so the rows show the lists as they are at the call, and a failed lookup gives
 * an empty result.
 */
#include "present/information_rows.h"

#include <limits>

#include "storage/checked_math.h"
#include "storage/text_format.h"
#include "volumes/lvm/lvm_mapping.h"
#include "volumes/source_lookup.h"

namespace ferrox {
namespace {

constexpr const char* kSectorSizeText = "512B";

// Sector counts come from disk; a product that would wrap shows the largest
// size instead of a small wrong one.
std::uint64_t SectorsToBytes(std::uint64_t sectors) {
  // 2048 sectors give 1048576 bytes; from 2^55 sectors upward the product no longer fits 64 bits
  // and saturates.
  return SaturatingMul(sectors, std::uint64_t{512});
}

std::vector<InformationRow> SourceRows(const DiskSource& source) {
  // The drive number alone decides between disk and image. An image has no separate display name
  // here, so its name and system object rows both show the path.
  const bool drive = !source.driveNumber.empty();
  const std::string size = FormatSizeAuto(source.sizeBytes);
  std::vector<InformationRow> rows = {
      {"驱动类型", drive ? "物理驱动-硬盘" : "系统文件"},
      {"名称", drive ? source.displayName() : source.path},
      {"系统对象", source.path},
      {"大小", size},
  };
  if (drive) {
    rows.push_back({"扇区大小", kSectorSizeText});
    rows.push_back({"分区大小", size});
  }
  return rows;
}

// A partition of a disk or image, or one the scan found on a physical
// volume; `path` is the device it lies on.
std::vector<InformationRow> PartitionRows(bool drive, const std::string& path, const PartitionRecord& partition) {
  const std::string size = FormatSizeAuto(SectorsToBytes(partition.sectorCount));
  std::vector<InformationRow> rows = {
      {"驱动类型", drive ? "卷-硬盘" : "分区"},
      {"名称", partition.driveLetter.empty() ? partition.name : partition.driveLetter},
      {"系统对象", path},
      {"大小", size},
  };
  // The start is shown for drives only, and as a size, not a sector number: start sector 2048 is
  // formatted from 1048576 bytes.
  if (drive) {
    rows.push_back({"扇区大小", kSectorSizeText});
    rows.push_back({"起始地址", FormatSizeAuto(SectorsToBytes(partition.startSector))});
    rows.push_back({"分区大小", size});
  }
  return rows;
}

// The size is already in bytes, so it skips the sector conversion. The system object is the device
// name even for an image, whose path appears as the name.
std::vector<InformationRow> PhysicalVolumeRows(const LvmPhysicalVolume& volume) {
  const bool drive = volume.onPhysicalDrive != 0;
  const std::string size = FormatSizeAuto(volume.sizeBytes);
  std::vector<InformationRow> rows = {
      {"驱动类型", drive ? "物理驱动-硬盘" : "系统文件"},
      {"名称", drive ? volume.deviceName : volume.devicePath},
      {"系统对象", volume.deviceName},
      {"大小", size},
  };
  if (drive) {
    rows.push_back({"扇区大小", kSectorSizeText});
    rows.push_back({"分区大小", size});
  }
  return rows;
}

// `shownUnder` only decides the wording of the type row; the holders come from the segments and
// may be other physical volumes than the one the node hangs under.
std::vector<InformationRow> LogicalVolumeRows(const SourceLists& lists, const LvmPhysicalVolume& shownUnder,
                                              const LvmLogicalVolume& volume) {
  // Every segment names the volume that holds it; one that is not loaded
  // still leaves its separator, so the count of segments stays visible.
  std::string holders;
  // Segments on A, on a volume that is not loaded and on B give "A;;B;". A holder of two segments
  // is listed twice.
  for (const auto& segment : volume.segments) {
    if (const auto* holder = FindPhysicalVolume(lists, segment.pvId)) holders += holder->deviceName;
    holders += ';';
  }
  return {
      {"驱动类型", shownUnder.onPhysicalDrive != 0 ? "卷-硬盘" : "分区"},
      {"名称", volume.name},
      {"系统对象", holders},
      {"大小", FormatGbAndSectors(volume.sizeSectors)},
      {"扇区大小", kSectorSizeText},
  };
}

}  // namespace

std::string DeviceNodeKindText(const TreeListModel& tree, const TreeListItem* node) {
  switch (tree.GetDeviceKind(node)) {
    case DeviceNodeKind::kNone: return "";
    case DeviceNodeKind::kSource: return "source";
    case DeviceNodeKind::kPartition: return "partition";
    case DeviceNodeKind::kLvmGroup: return "lvm";
    case DeviceNodeKind::kPhysicalVolume: return "pv";
    case DeviceNodeKind::kLogicalVolume: return "lv";
    case DeviceNodeKind::kScanFind: return "scanned";
    case DeviceNodeKind::kRegion: return "region";
  }
  return "";
}

std::vector<InformationRow> InformationRows(SourceLists& lists, const TreeListModel& tree, const TreeListItem* node) {
  const std::string& text = tree.GetItemText(node);
  // Read before the kind is known, but used only for nodes nested under a source or a physical
  // volume.
  const std::string& parentText = tree.GetItemText(tree.GetParentItem(node));
  switch (tree.GetDeviceKind(node)) {
    case DeviceNodeKind::kNone:
    case DeviceNodeKind::kLvmGroup:
      return {};
    case DeviceNodeKind::kSource:
      if (const auto* source = FindSourceByDisplayName(lists, text)) return SourceRows(*source);
      return {};
    case DeviceNodeKind::kPhysicalVolume:
      if (const auto* volume = FindPhysicalVolumeByDeviceName(lists, text)) return PhysicalVolumeRows(*volume);
      return {};
    case DeviceNodeKind::kLogicalVolume:
      // The name is searched only among the logical volumes of the parent's record, so an equal
      // name under another physical volume is not picked up. The first match wins.
      if (const auto* volume = FindPhysicalVolumeByDeviceName(lists, parentText)) {
        for (const auto& logical : volume->logicalVolumes) {
          if (logical.name == text) return LogicalVolumeRows(lists, *volume, logical);
        }
      }
      return {};
    case DeviceNodeKind::kPartition:
    case DeviceNodeKind::kScanFind:
    case DeviceNodeKind::kRegion:
      // Sources are tried first. When one matches the parent's text but has no such partition,
      // control still goes on to the physical volumes below.
      if (auto* source = FindSourceByDisplayName(lists, parentText)) {
        if (const auto* partition = FindPartitionByNodeText(*source, text))
          return PartitionRows(!source->driveNumber.empty(), source->path, *partition);
      }
      // A find of the scan on a physical volume.
      if (const auto* volume = FindPhysicalVolumeByDeviceName(lists, parentText)) {
        for (const auto& partition : volume->scannedPartitions) {
          // The node's text may be the name or the drive letter. Without the empty check, an empty
          // text would match the first partition that has no letter.
          if (partition.name == text || (!partition.driveLetter.empty() && partition.driveLetter == text))
            return PartitionRows(volume->onPhysicalDrive != 0, volume->devicePath, partition);
        }
      }
      return {};
  }
  return {};
}

}  // namespace ferrox
