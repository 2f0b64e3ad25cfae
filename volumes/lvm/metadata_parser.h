#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/lvm_records.h"
#include "volumes/lvm/metadata_index.h"

namespace ferrox {

// One physical volume of the metadata: its id (dashes removed unless it
// already equalled the probed volume's uuid) and its name ("pv0").
struct PvNameEntry {
  std::string pvId;
  std::string name;
};
using PvNameTable = std::vector<PvNameEntry>;

// Fills vgId and extentSize of `record` from the metadata text, then its own
// placement and the logical volumes (the two functions below).
// `startSector` is the start of the partition that holds the volume.
void ParseVgMetadata(std::string_view text, LvmPhysicalVolume& record, std::uint64_t startSector);

// Builds the name table from the "physical_volumes" block and takes
// dev_size, pe_start and pe_count from the block whose id is the record's
// uuid; then parses the logical volumes.
void ParsePhysicalVolumeSection(std::string_view text, LvmPhysicalVolume& record, std::uint64_t startSector);

// Appends every logical volume of the "logical_volumes" block with its
// segments to record.logicalVolumes.
void ParseLogicalVolumeSection(std::string_view text, LvmPhysicalVolume& record, const PvNameTable& pvNameTable);

// The same steps over an index that is already built.
void ParseVgMetadata(const MetadataIndex& index, LvmPhysicalVolume& record, std::uint64_t startSector);
PvNameTable ParsePhysicalVolumeSection(const MetadataIndex& index, LvmPhysicalVolume& record,
                                       std::uint64_t startSector);
void ParseLogicalVolumeSection(const MetadataIndex& index, LvmPhysicalVolume& record,
                               const PvNameTable& pvNameTable);

}  // namespace ferrox
