/*
 * Turns the raw bytes of an inode record into a flat set of values and puts changed values back at
 * their offsets. EditableInodeCopy makes the buffer, ReadEditFields decodes it, and
 * WriteEditedFields compares an edited set with the decoded one to find what to store. The bytes
 * of i_block are decoded twice, as pointers and as an extent header with entries, so an edit in
 * one view alters the other.
 */
#include "extfs/inode_edit.h"

#include <algorithm>

#include "storage/byte_reader.h"
#include "volumes/ext_layout.h"

namespace ferrox {
namespace {

// The extent entries of the root follow its header in i_block.
constexpr std::size_t kFirstEntryOffset = kInodeBlock + kExtentHeaderBytes;

// Width in bytes and offset within the entry of each of the four values.
struct EntryLayout {
  std::array<std::size_t, 4> offset;
  std::array<unsigned, 4> width;
};
// The values stand in the order of ExtentEntryFields. The widths of either row add up to 12 bytes,
// so the four values cover a whole entry.
constexpr EntryLayout kLeafLayout{{kEeLogicalBlock, kEeLength, kEeStartHi, kEeStartLo}, {4, 2, 2, 4}};
constexpr EntryLayout kIndexLayout{{0, kEiLeafLo, kEiLeafHi, kEiUnused}, {4, 4, 2, 2}};

const EntryLayout& LayoutFor(std::uint32_t depth) { return depth == 0 ? kLeafLayout : kIndexLayout; }

std::uint32_t ReadWidth(const ByteReader& reader, std::size_t offset, unsigned width) {
  return width == 2 ? reader.Le16(offset) : reader.Le32(offset);
}

void PutWidth(std::span<std::uint8_t> out, std::size_t offset, unsigned width, std::uint32_t value) {
  if (width == 2) {
    PutLe16(out, offset, static_cast<std::uint16_t>(value));
  } else {
    PutLe32(out, offset, value);
  }
}

std::uint32_t TypeCodeOf(std::uint16_t mode) {
  if (mode & kModeRegular) return 8;
  if (mode & kModeDirectory) return 4;
  return 0;
}

}  // namespace

InodeEditFields ReadEditFields(std::span<const std::uint8_t> inode) {
  const ByteReader reader(inode);
  InodeEditFields fields;
  fields.typeCode = TypeCodeOf(reader.Le16(kInodeMode));
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // Halves 5 (low) and 1 (high) give 4294967301.
  fields.size = reader.Le32(kInodeSizeLo) | static_cast<std::uint64_t>(reader.Le32(kInodeSizeHi)) << 32;
  fields.deletionTime = reader.Le32(kInodeDeletionTime);
  fields.links = reader.Le16(kInodeLinks);
  fields.sectors = reader.Le32(kInodeSectors);
  fields.extents = (reader.Le32(kInodeFlags) & kExtentsFlag) ? 1 : 0;
  // The header takes up pointers 0 to 2 and entry k starts at pointer 3 + 3k, so entry 1 is also
  // pointers 6 to 8.
  for (std::size_t i = 0; i < fields.blockPointers.size(); ++i)
    fields.blockPointers[i] = reader.Le32(kInodeBlock + 4 * i);
  fields.magic = reader.Le16(kInodeBlock + kEhMagic);
  fields.entries = reader.Le16(kInodeBlock + kEhEntries);
  fields.max = reader.Le16(kInodeBlock + kEhMax);
  fields.depth = reader.Le16(kInodeBlock + kEhDepth);
  fields.generation = reader.Le32(kInodeBlock + kEhGeneration);
  // Chosen without a look at the magic or the extents flag: the pointers of a block map are
  // decoded as entries too.
  const EntryLayout& layout = LayoutFor(fields.depth);
  for (std::size_t k = 0; k < fields.entryFields.size(); ++k)
    for (std::size_t v = 0; v < 4; ++v)
      fields.entryFields[k][v] =
          ReadWidth(reader, kFirstEntryOffset + kExtentEntryBytes * k + layout.offset[v], layout.width[v]);
  return fields;
}

// Block pointers are stored before header and entries, so where both views of the same bytes were
// changed, the header or entry value stays.
void WriteEditedFields(const InodeEditFields& shown, const InodeEditFields& edited, std::span<std::uint8_t> inode) {
  const ByteReader reader(inode);
  if (edited.typeCode != shown.typeCode) {
    const std::uint16_t mode = reader.Le16(kInodeMode);
    std::uint16_t written = 1;
    if (edited.typeCode == 8) written = static_cast<std::uint16_t>((mode & ~kModeTypeMask) | kModeRegular);
    // Clearing the type bits first keeps the permissions: mode 0x81A4 changed to code 4 becomes
    // 0x41A4.
    if (edited.typeCode == 4) written = static_cast<std::uint16_t>((mode & ~kModeTypeMask) | kModeDirectory);
    PutLe16(inode, kInodeMode, written);
  }
  if (edited.size != shown.size) {
    PutLe32(inode, kInodeSizeLo, static_cast<std::uint32_t>(edited.size));
    PutLe32(inode, kInodeSizeHi, static_cast<std::uint32_t>(edited.size >> 32));
  }
  if (edited.links != shown.links) PutLe16(inode, kInodeLinks, static_cast<std::uint16_t>(edited.links));
  if (edited.sectors != shown.sectors) PutLe32(inode, kInodeSectors, edited.sectors);
  if (edited.extents != shown.extents) {
    const std::uint32_t flags = reader.Le32(kInodeFlags);
    PutLe32(inode, kInodeFlags, edited.extents ? (flags | kExtentsFlag) : (flags & ~kExtentsFlag));
  }
  // Both layouts read the same bytes; only a value the user changed is
  // written, so the layout not shown keeps what the other wrote.
  for (std::size_t i = 0; i < edited.blockPointers.size(); ++i)
    if (edited.blockPointers[i] != shown.blockPointers[i]) PutLe32(inode, kInodeBlock + 4 * i, edited.blockPointers[i]);
  const auto put16 = [&](std::uint32_t now, std::uint32_t before, std::size_t offset) {
    if (now != before) PutLe16(inode, kInodeBlock + offset, static_cast<std::uint16_t>(now));
  };
  put16(edited.magic, shown.magic, kEhMagic);
  put16(edited.entries, shown.entries, kEhEntries);
  put16(edited.max, shown.max, kEhMax);
  put16(edited.depth, shown.depth, kEhDepth);
  if (edited.generation != shown.generation) PutLe32(inode, kInodeBlock + kEhGeneration, edited.generation);
  // Going from depth 0 to 1 moves the values: the second is 16 bits wide in a leaf, 32 in an index
  // entry. Even a value equal in both sets must then be stored at its new place. Depth 1 to 2
  // keeps the layout.
  const bool kindChanged = (edited.depth == 0) != (shown.depth == 0);
  const EntryLayout& layout = LayoutFor(edited.depth);
  for (std::size_t k = 0; k < edited.entryFields.size(); ++k)
    for (std::size_t v = 0; v < 4; ++v)
      if (kindChanged || edited.entryFields[k][v] != shown.entryFields[k][v])
        PutWidth(inode, kFirstEntryOffset + kExtentEntryBytes * k + layout.offset[v], layout.width[v],
                 edited.entryFields[k][v]);
}

// A 128-byte record with a minimum of 160 gains 32 zero bytes; one of 4096 is cut to 1024. The
// minimum is applied after the cut, so it wins over the limit.
std::vector<std::uint8_t> EditableInodeCopy(std::span<const std::uint8_t> record, std::size_t minimum) {
  std::vector<std::uint8_t> copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                       record.size(), kMaxEditedInodeBytes)));
  if (copy.size() < minimum) copy.resize(minimum, 0);
  return copy;
}

}  // namespace ferrox
