#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "extfs/ext_volume.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"

namespace ferrox::cli {

// What a VOLUME argument names: a partition of a source or a logical volume.
struct NamedExtVolume {
  const PartitionRecord* partition = nullptr;
  const LvmLogicalVolume* logicalVolume = nullptr;
  bool found() const { return partition || logicalVolume; }
};

// `DISK,PARTITION` (source display name and partition name or mount point),
// `PVNAME,LVNAME`, or a bare image path naming that image's only EXT
// partition.
NamedExtVolume FindNamedVolume(const std::string& text);

// Opens the named volume and builds its trees with the name reading of the
// global options. Null (with the reason on stderr) when that fails.
std::unique_ptr<ExtVolume> OpenNamedVolume(const CliContext& context, const std::string& text);

// The node a PATH names inside an opened volume: "/" is RootDir, a first
// component naming another root starts there, "@N" is inode N. kNoSlot
// when nothing matches.
std::uint32_t ResolveNodePath(const ExtVolume& volume, const std::string& path);

// ResolveNodePath that says "no such path" on stderr when nothing matches.
std::uint32_t ResolveNodePathOrComplain(const ExtVolume& volume, const std::string& path);

}  // namespace ferrox::cli
