#pragma once

#include <cstdint>
#include <set>

namespace ferrox {

class ExtVolume;

// The inodes a volume keeps for itself, which are never a user's lost
// file: every number below s_first_ino except the root (2), and every
// inode the superblock names (the journal, the quota files, the orphan
// file, which mke2fs -O orphan_file puts at an ordinary number).
class ReservedInodes {
 public:
  // Reads the superblock the volume uses. Without one only the fixed
  // reserved range (1 to 10) counts.
  static ReservedInodes Read(ExtVolume& volume);

  bool Contains(std::uint32_t inode) const;
  std::uint32_t firstOrdinary() const { return firstIno_; }

 private:
  std::uint32_t firstIno_ = 11;
  std::set<std::uint32_t> named_;
};

}  // namespace ferrox
