#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ferrox {

// A time of an inode: seconds since the epoch (with the two epoch bits of
// the extra field) and nanoseconds (0 without an extra field).
struct InodeTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

// What an inode says about its file beyond the tree: type and permission
// bits, owner, links, flags and times, as a restore or a stat shows them.
struct InodeMetadata {
  std::uint16_t mode = 0;  // i_mode: type (S_IFMT) and permission bits
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::uint16_t links = 0;
  std::uint32_t flags = 0;
  std::uint32_t generation = 0;
  std::uint64_t size = 0;
  std::uint64_t blocks512 = 0;  // i_blocks in 512-byte units (huge_file aside)
  InodeTime atime, ctime, mtime, dtime;
  std::optional<InodeTime> crtime;  // only in a large inode's extra fields
  std::uint16_t extraSize = 0;      // i_extra_isize; 0 for a 128-byte inode
};

// Decodes the fields of one raw inode record (`raw` holds the whole record,
// at least 128 bytes; an extra field is used only where i_extra_isize says
// it lies inside the record). Nothing for a shorter record.
std::optional<InodeMetadata> DecodeInodeMetadata(std::span<const std::uint8_t> raw);

}  // namespace ferrox
