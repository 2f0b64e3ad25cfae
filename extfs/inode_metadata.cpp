#include "extfs/inode_metadata.h"

#include "storage/byte_reader.h"

namespace ferrox {
namespace {

constexpr std::size_t kGoodOldInodeSize = 128;

// A 32-bit time with its extra word: the low two bits widen the signed
// seconds past 2038, the other thirty are nanoseconds.
InodeTime DecodeTime(const ByteReader& in, std::size_t offset, std::optional<std::size_t> extraOffset) {
  InodeTime time;
  time.seconds = static_cast<std::int32_t>(in.Le32(offset));
  if (extraOffset) {
    const std::uint32_t extra = in.Le32(*extraOffset);
    time.seconds += static_cast<std::int64_t>(extra & 3) << 32;
    time.nanoseconds = extra >> 2;
    if (time.nanoseconds > 999999999) time.nanoseconds = 0;
  }
  return time;
}

}  // namespace

std::optional<InodeMetadata> DecodeInodeMetadata(std::span<const std::uint8_t> raw) {
  if (raw.size() < kGoodOldInodeSize) return std::nullopt;
  const ByteReader in(raw);
  InodeMetadata meta;
  meta.mode = in.Le16(0x00);
  meta.uid = in.Le16(0x02) | (static_cast<std::uint32_t>(in.Le16(0x78)) << 16);
  meta.size = in.Le32(0x04) | (static_cast<std::uint64_t>(in.Le32(0x6C)) << 32);
  meta.gid = in.Le16(0x18) | (static_cast<std::uint32_t>(in.Le16(0x7A)) << 16);
  meta.links = in.Le16(0x1A);
  meta.blocks512 = in.Le32(0x1C) | (static_cast<std::uint64_t>(in.Le16(0x74)) << 32);
  meta.flags = in.Le32(0x20);
  meta.generation = in.Le32(0x64);
  // The extra fields exist only as far as i_extra_isize reaches and the
  // record holds them.
  if (raw.size() > kGoodOldInodeSize) {
    const std::uint16_t extra = in.Le16(0x80);
    if (extra >= 4 && kGoodOldInodeSize + extra <= raw.size()) meta.extraSize = extra;
  }
  const auto extraField = [&meta](std::size_t offset) -> std::optional<std::size_t> {
    if (meta.extraSize != 0 && offset + 4 <= kGoodOldInodeSize + meta.extraSize) return offset;
    return std::nullopt;
  };
  meta.ctime = DecodeTime(in, 0x0C, extraField(0x84));
  meta.mtime = DecodeTime(in, 0x10, extraField(0x88));
  meta.atime = DecodeTime(in, 0x08, extraField(0x8C));
  meta.dtime = DecodeTime(in, 0x14, std::nullopt);
  if (extraField(0x90)) meta.crtime = DecodeTime(in, 0x90, extraField(0x94));
  return meta;
}

}  // namespace ferrox
