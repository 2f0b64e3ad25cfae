/*
 * Serves reads from the borrowed span: the part of the range that exists is copied, the rest of
 * the buffer is zeroed, and only the copied count is returned.
 */
#include "fuzz/support/bytes_device.h"

#include <algorithm>
#include <cstring>

namespace ferrox::fuzz {

std::size_t BytesDevice::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  if (length == 0) return 0;
  if (offset >= bytes_.size()) {
    std::memset(buffer, 0, length);
    return 0;
  }
  // Offset is below the size here, so the subtraction cannot wrap.
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, bytes_.size() - offset));
  std::memcpy(buffer, bytes_.data() + offset, count);
  if (count < length) std::memset(static_cast<unsigned char*>(buffer) + count, 0, length - count);
  return count;
}

}  // namespace ferrox::fuzz
