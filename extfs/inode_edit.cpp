#include "extfs/inode_edit.h"

#include <algorithm>

#include "storage/byte_reader.h"

namespace ferrox {
namespace {

constexpr std::size_t kModeOffset = 0;
constexpr std::size_t kSizeLowOffset = 4;
constexpr std::size_t kDeletionTimeOffset = 20;
constexpr std::size_t kLinksOffset = 26;
constexpr std::size_t kSectorsOffset = 28;
constexpr std::size_t kFlagsOffset = 32;
constexpr std::size_t kBlockOffset = 40;
constexpr std::size_t kSizeHighOffset = 108;
constexpr std::size_t kFirstEntryOffset = 52;
constexpr std::size_t kEntryBytes = 12;
constexpr std::uint32_t kExtentsFlagBit = 0x80000;
constexpr std::uint16_t kTypeBits = 0xF000;
constexpr std::uint16_t kRegularType = 0x8000;
constexpr std::uint16_t kDirectoryType = 0x4000;

// Width in bytes and offset within the entry of each of the four values.
struct EntryLayout {
  std::array<std::size_t, 4> offset;
  std::array<unsigned, 4> width;
};
constexpr EntryLayout kLeafLayout{{0, 4, 6, 8}, {4, 2, 2, 4}};
constexpr EntryLayout kIndexLayout{{0, 4, 8, 10}, {4, 4, 2, 2}};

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
  if (mode & kRegularType) return 8;
  if (mode & kDirectoryType) return 4;
  return 0;
}

}  // namespace

InodeEditFields ReadEditFields(std::span<const std::uint8_t> inode) {
  const ByteReader reader(inode);
  InodeEditFields fields;
  fields.typeCode = TypeCodeOf(reader.Le16(kModeOffset));
  fields.size = reader.Le32(kSizeLowOffset) | static_cast<std::uint64_t>(reader.Le32(kSizeHighOffset)) << 32;
  fields.deletionTime = reader.Le32(kDeletionTimeOffset);
  fields.links = reader.Le16(kLinksOffset);
  fields.sectors = reader.Le32(kSectorsOffset);
  fields.extents = (reader.Le32(kFlagsOffset) & kExtentsFlagBit) ? 1 : 0;
  for (std::size_t i = 0; i < fields.blockPointers.size(); ++i)
    fields.blockPointers[i] = reader.Le32(kBlockOffset + 4 * i);
  fields.magic = reader.Le16(kBlockOffset);
  fields.entries = reader.Le16(kBlockOffset + 2);
  fields.max = reader.Le16(kBlockOffset + 4);
  fields.depth = reader.Le16(kBlockOffset + 6);
  fields.generation = reader.Le32(kBlockOffset + 8);
  const EntryLayout& layout = LayoutFor(fields.depth);
  for (std::size_t k = 0; k < fields.entryFields.size(); ++k)
    for (std::size_t v = 0; v < 4; ++v)
      fields.entryFields[k][v] =
          ReadWidth(reader, kFirstEntryOffset + kEntryBytes * k + layout.offset[v], layout.width[v]);
  return fields;
}

void WriteEditedFields(const InodeEditFields& shown, const InodeEditFields& edited, std::span<std::uint8_t> inode) {
  const ByteReader reader(inode);
  if (edited.typeCode != shown.typeCode) {
    const std::uint16_t mode = reader.Le16(kModeOffset);
    std::uint16_t written = 1;
    if (edited.typeCode == 8) written = static_cast<std::uint16_t>((mode & ~kTypeBits) | kRegularType);
    if (edited.typeCode == 4) written = static_cast<std::uint16_t>((mode & ~kTypeBits) | kDirectoryType);
    PutLe16(inode, kModeOffset, written);
  }
  if (edited.size != shown.size) {
    PutLe32(inode, kSizeLowOffset, static_cast<std::uint32_t>(edited.size));
    PutLe32(inode, kSizeHighOffset, static_cast<std::uint32_t>(edited.size >> 32));
  }
  if (edited.links != shown.links) PutLe16(inode, kLinksOffset, static_cast<std::uint16_t>(edited.links));
  if (edited.sectors != shown.sectors) PutLe32(inode, kSectorsOffset, edited.sectors);
  if (edited.extents != shown.extents) {
    const std::uint32_t flags = reader.Le32(kFlagsOffset);
    PutLe32(inode, kFlagsOffset, edited.extents ? (flags | kExtentsFlagBit) : (flags & ~kExtentsFlagBit));
  }
  // Both layouts read the same bytes; only a value the user changed is
  // written, so the layout not shown keeps what the other wrote.
  for (std::size_t i = 0; i < edited.blockPointers.size(); ++i)
    if (edited.blockPointers[i] != shown.blockPointers[i])
      PutLe32(inode, kBlockOffset + 4 * i, edited.blockPointers[i]);
  const auto put16 = [&](std::uint32_t now, std::uint32_t before, std::size_t offset) {
    if (now != before) PutLe16(inode, kBlockOffset + offset, static_cast<std::uint16_t>(now));
  };
  put16(edited.magic, shown.magic, 0);
  put16(edited.entries, shown.entries, 2);
  put16(edited.max, shown.max, 4);
  put16(edited.depth, shown.depth, 6);
  if (edited.generation != shown.generation) PutLe32(inode, kBlockOffset + 8, edited.generation);
  const bool kindChanged = (edited.depth == 0) != (shown.depth == 0);
  const EntryLayout& layout = LayoutFor(edited.depth);
  for (std::size_t k = 0; k < edited.entryFields.size(); ++k)
    for (std::size_t v = 0; v < 4; ++v)
      if (kindChanged || edited.entryFields[k][v] != shown.entryFields[k][v])
        PutWidth(inode, kFirstEntryOffset + kEntryBytes * k + layout.offset[v], layout.width[v],
                 edited.entryFields[k][v]);
}

std::vector<std::uint8_t> EditableInodeCopy(std::span<const std::uint8_t> record, std::size_t minimum) {
  std::vector<std::uint8_t> copy(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                       record.size(), kMaxEditedInodeBytes)));
  if (copy.size() < minimum) copy.resize(minimum, 0);
  return copy;
}

}  // namespace ferrox
