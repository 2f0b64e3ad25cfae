#include "volumes/probe_reads.h"

#include "storage/checked_math.h"

namespace ferrox {

bool SectorByteOffset(std::uint64_t sector, std::uint64_t extraBytes, std::uint64_t& offset) {
  std::uint64_t base = 0;
  return CheckedMul(sector, std::uint64_t{512}, &base) && CheckedAdd(base, extraBytes, &offset);
}

std::vector<std::uint8_t> ReadFixed(Device& device, std::uint64_t offset, std::size_t length) {
  std::vector<std::uint8_t> bytes(length);
  if (length > 0) device.ReadAt(offset, bytes.data(), bytes.size());
  return bytes;
}

std::vector<std::uint8_t> ReadSectorBytes(Device& device, std::uint64_t sector, std::size_t length) {
  std::uint64_t offset = 0;
  if (!SectorByteOffset(sector, 0, offset)) return std::vector<std::uint8_t>(length);
  return ReadFixed(device, offset, length);
}

std::vector<std::uint8_t> ReadClipped(Device& device, std::uint64_t offset, std::uint64_t length) {
  const std::uint64_t size = device.Size();
  if (offset >= size) return {};
  const std::uint64_t available = size - offset;
  const std::uint64_t count = length < available ? length : available;
  return ReadFixed(device, offset, static_cast<std::size_t>(count));
}

}  // namespace ferrox
