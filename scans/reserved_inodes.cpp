#include "scans/reserved_inodes.h"

#include <array>
#include <vector>

#include "extfs/ext_volume.h"
#include "storage/byte_reader.h"

namespace ferrox {
namespace {

constexpr std::uint32_t kRootInode = 2;
// Old file systems (revision 0) reserve the first 10 inodes.
constexpr std::uint32_t kRevisionZeroFirstIno = 11;
constexpr std::size_t kRevisionLevel = 0x4C;
constexpr std::size_t kFirstIno = 0x54;
constexpr std::size_t kJournalInum = 0xE0;
constexpr std::size_t kUsrQuotaInum = 0x240;
constexpr std::size_t kGrpQuotaInum = 0x244;
constexpr std::size_t kPrjQuotaInum = 0x26C;
constexpr std::array kNamedInodeFields = {kJournalInum, kUsrQuotaInum, kGrpQuotaInum, kPrjQuotaInum,
                                          kSbOrphanFileInode};

}  // namespace

ReservedInodes ReservedInodes::Read(ExtVolume& volume) {
  ReservedInodes reserved;
  std::vector<std::uint8_t> bytes(kSuperblockSize, 0);
  if (!volume.ReadSuperblockBytes(bytes)) return reserved;
  const ByteReader sb(bytes);
  if (sb.Le32(kRevisionLevel) != 0) {
    const std::uint32_t first = sb.Le32(kFirstIno);
    // A damaged value must not hide the whole volume; it never lies below
    // the fixed range nor beyond the inodes there are.
    if (first >= kRevisionZeroFirstIno && first <= volume.fileSystem().inodesCount()) reserved.firstIno_ = first;
  }
  for (const std::size_t field : kNamedInodeFields) {
    const std::uint32_t inode = sb.Le32(field);
    if (inode != 0 && inode != kRootInode) reserved.named_.insert(inode);
  }
  return reserved;
}

bool ReservedInodes::Contains(std::uint32_t inode) const {
  if (inode == kRootInode) return false;
  return inode < firstIno_ || named_.count(inode) != 0;
}

}  // namespace ferrox
