#pragma once

// Shared by the LVM tests: the fixture manifest and loading fixture
// physical volumes the way the partition walk does.

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "storage/lvm_records.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "volumes/lvm/lvm_label.h"

namespace ferrox::testing {

struct LvmPiece {
  std::string image;
  std::uint64_t startSector = 0;
  std::uint64_t sectors = 0;
};

// tests/fixtures/make-lvm.sh's lvm-layout.txt.
struct LvmLayout {
  bool present = false;
  bool madeByTools = false;
  std::map<std::string, std::string> fsImage;               // lv -> image
  std::map<std::string, std::vector<LvmPiece>> pieces;      // lv -> pieces in logical order
  LvmPiece marker;
};

inline LvmLayout ReadLvmLayout() {
  LvmLayout layout;
  std::ifstream in(FixturePath("lvm-layout.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind, a, b;
    words >> kind;
    if (kind == "made-by") {
      words >> a;
      layout.present = true;
      layout.madeByTools = a == "lvm-tools";
    } else if (kind == "fs") {
      words >> a >> b;
      layout.fsImage[a] = b;
    } else if (kind == "piece") {
      LvmPiece piece;
      words >> a >> piece.image >> piece.startSector >> piece.sectors;
      layout.pieces[a].push_back(piece);
    } else if (kind == "marker") {
      words >> layout.marker.image >> layout.marker.startSector >> layout.marker.sectors;
    }
  }
  return layout;
}

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  auto device = OpenDevice(path);
  if (!device) return bytes;
  bytes.resize(device->Size());
  device->ReadAt(0, bytes.data(), bytes.size());
  return bytes;
}

// Probes the fixture image at `startSector` and, when it is a physical
// volume, appends it to lists.physicalVolumes with the caller's fields set as the
// walk sets them. Returns the appended record or null.
inline LvmPhysicalVolume* LoadPhysicalVolume(SourceLists& lists, const std::string& image,
                                             std::uint64_t startSector = 0, const std::string& partitionName = "") {
  const std::string path = FixturePath(image);
  auto device = OpenDevice(path);
  if (!device) return nullptr;
  LvmPhysicalVolume record;
  record.devicePath = path;
  record.deviceName = partitionName.empty() ? path : path + ":" + partitionName;
  record.partitionStartSector = startSector;
  record.inPartition = startSector != 0 ? 1 : 0;
  record.sizeBytes = device->Size() - startSector * 512;
  if (ProbeLvmLabel(*device, record, startSector) == kLvmNoLabel) return nullptr;
  lists.physicalVolumes.push_back(std::move(record));
  return &lists.physicalVolumes.back();
}

inline LvmLogicalVolume* FindLoadedLogicalVolume(SourceLists& lists, const std::string& name) {
  for (auto& physical : lists.physicalVolumes) {
    for (auto& logical : physical.logicalVolumes) {
      if (logical.name == name) return &logical;
    }
  }
  return nullptr;
}

}  // namespace ferrox::testing
