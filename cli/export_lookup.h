#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/cli_context.h"
#include "extfs/ext_volume.h"
#include "storage/lvm_records.h"
#include "storage/partition_record.h"

// VOLUME and PATH arguments of the export commands (recover,
// extract-inodes, freespace).
namespace ferrox::cli::exportlookup {

struct NamedVolume {
  std::optional<PartitionRecord> partition;
  const LvmLogicalVolume* logicalVolume = nullptr;
  bool found() const { return partition.has_value() || logicalVolume != nullptr; }
};

// `DISK,PARTITION`, `PVNAME,LVNAME`, or a bare image path naming that
// image's only EXT partition. An image the partition walk recorded without
// any partition names the file system covering it, when there is one.
NamedVolume FindVolume(const std::string& text);

// Opens the named volume and builds its trees (names read as the global
// options say). Null, with the reason on stderr, when that fails.
std::unique_ptr<ExtVolume> OpenVolume(const CliContext& context, const NamedVolume& named, const std::string& text);

// The node PATH names: "/" is RootDir, a first component naming another
// root starts there, "@N" is inode N. kNoSlot when nothing matches.
std::uint32_t ResolvePath(const ExtVolume& volume, const std::string& path);

}  // namespace ferrox::cli::exportlookup
