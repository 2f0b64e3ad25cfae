#pragma once

#include <cstdint>
#include <span>

#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {

// The fields of a directory entry's 8-byte header.
struct DirEntryFields {
  std::uint32_t inode = 0;
  std::uint16_t recordLength = 0;
  std::uint8_t nameLength = 0;
  std::uint8_t fileType = 0;
};

inline DirEntryFields ReadDirEntryFields(const ByteReader& entry) {
  return {entry.Le32(kDeInode), entry.Le16(kDeRecordLength), entry.U8(kDeNameLength), entry.U8(kDeFileType)};
}

// The one rule for what is a directory entry, for every reader of them:
// the tree walk, the slack search, the journal scan's reading of copied
// blocks and the lost-partition probes. Every entry needs its 8-byte
// header and an inode number of at least 2 (0 marks a removed entry, 1 is
// the bad-blocks list, which no folder names). The rest depends on what
// vouches for the bytes, and is said by these options:
struct DirEntryRule {
  // File type 0 passes beside a file, folder or link (1, 2, 7): on a file
  // system without the filetype feature every entry has it. Only a reader
  // that then asks the inode's mode what the entry names may take it (the
  // tree walk); the others tell a file from a folder by the type alone.
  bool typeFromInode = false;
  // The name must lie inside the bytes searched: the tree walk links the
  // name it reads. Otherwise it is cut at their end.
  bool wholeName = false;
  // The entry must hold up on its own, as one must that no folder's live
  // rec_len chain leads to (in slack, in a journal copy of any block, at a
  // probe's guess at a root folder): a name, a rec_len above 8 that is a
  // multiple of 4 and longer than the name, and an inode number of at most
  // `inodeCount` that is none of the reserved 3, 4 and 5. The tree walk
  // needs none of it: the folder's chain leads it to its entries and the
  // inode map tells which inode numbers name something.
  bool standsAlone = true;
  std::uint64_t inodeCount = 0;
};

// The tree walk's rule.
inline constexpr DirEntryRule LinkedEntryRule() { return {true, true, false, 0}; }
// The rule for entries found away from the live chain, against a file
// system of `inodeCount` inodes.
inline constexpr DirEntryRule FoundEntryRule(std::uint64_t inodeCount) { return {false, false, true, inodeCount}; }

// True when an entry whose header says `f`, with `bytes` bytes from its
// start to the end of the bytes searched, is a directory entry by `rule`.
inline bool IsDirEntry(const DirEntryFields& f, std::size_t bytes, const DirEntryRule& rule) {
  if (bytes < kDirEntryHeader || f.inode < 2) return false;
  const bool typed = f.fileType == kDirEntryFile || f.fileType == kDirEntryDirectory || f.fileType == kDirEntrySymlink;
  if (!typed && !(rule.typeFromInode && f.fileType == kDirEntryUnknown)) return false;
  if (rule.wholeName && f.nameLength > bytes - kDirEntryHeader) return false;
  if (!rule.standsAlone) return true;
  if (f.nameLength == 0) return false;
  if (f.recordLength <= f.nameLength || f.recordLength <= kDirEntryHeader || f.recordLength % 4 != 0) return false;
  return f.inode <= rule.inodeCount && f.inode != 3 && f.inode != 4 && f.inode != 5;
}

// The same for the bytes at the start of `entry`, which runs to the end of
// the bytes searched.
inline bool IsDirEntry(std::span<const std::uint8_t> entry, const DirEntryRule& rule) {
  return IsDirEntry(ReadDirEntryFields(ByteReader(entry)), entry.size(), rule);
}

// One entry by the found rule (the probes' test of a root folder's "."
// and ".." entries).
inline bool IsValidDirEntry(std::span<const std::uint8_t> entry, std::uint64_t inodeCount) {
  return IsDirEntry(entry, FoundEntryRule(inodeCount));
}

}  // namespace ferrox
