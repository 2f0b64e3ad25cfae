#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ferrox {

// A partition-table backup file: records of 512 bytes, each a sector of the
// disk as it was read, followed by a text trailer that names where each
// record belongs and which disk it came from:
//   "<offset>^<offset>^...^<path>^<display name>"
// with one decimal byte offset per record, in record order, and no
// terminating byte.

inline constexpr std::size_t kTableRecordBytes = 512;
using TableRecord = std::array<std::uint8_t, kTableRecordBytes>;

// The trailer text for records at `offsets` taken from the disk at `path`
// with the display name `displayName`.
std::string TableBackupTrailer(const std::vector<std::uint64_t>& offsets, const std::string& path,
                               const std::string& displayName);

struct TableBackup {
  std::vector<std::uint64_t> offsets;  // byte offsets on the disk, one per record
  std::vector<TableRecord> records;
  std::string path;
  std::string displayName;
};

// Reads a backup file's bytes. The body holds k records for some k; the
// trailer follows it. Trailers of any length are found by trying k from
// the largest that fits downward and taking the first that reads strictly:
// exactly k offsets of decimal digits, each a multiple of 512 and at most
// `diskBytes` - 512, each followed by "^", then the path, "^" and the
// display name, no zero byte anywhere. Nothing when no k reads so (or the
// disk is smaller than one record).
std::optional<TableBackup> ParseTableBackup(std::span<const std::uint8_t> file, std::uint64_t diskBytes);

}  // namespace ferrox
