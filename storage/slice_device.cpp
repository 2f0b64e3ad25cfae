#include "storage/slice_device.h"

#include <algorithm>
#include <cstring>

namespace ferrox {
namespace {

// The part of [start, start + length) that lies on a parent of `size` bytes.
std::uint64_t WindowLength(std::uint64_t size, std::uint64_t start, std::uint64_t length) {
  if (start >= size) return 0;
  return std::min(length, size - start);
}

}  // namespace

SliceDevice::SliceDevice(std::shared_ptr<Device> parent, std::uint64_t start, std::uint64_t length)
    : owned_(std::move(parent)),
      parent_(*owned_),
      start_(start),
      length_(WindowLength(owned_->Size(), start, length)) {}

SliceDevice::SliceDevice(Device& parent, std::uint64_t start, std::uint64_t length)
    : parent_(parent), start_(start), length_(WindowLength(parent.Size(), start, length)) {}

std::size_t SliceDevice::ReadAt(std::uint64_t offset, void* buffer, std::size_t length) {
  return Read(offset, buffer, length, false);
}

std::size_t SliceDevice::ReadDirect(std::uint64_t offset, void* buffer, std::size_t length) {
  return Read(offset, buffer, length, true);
}

std::size_t SliceDevice::Read(std::uint64_t offset, void* buffer, std::size_t length, bool direct) {
  if (buffer == nullptr || length == 0) return 0;
  if (offset >= length_) {
    std::memset(buffer, 0, length);
    return 0;
  }
  // start_ + length_ never exceeds the parent's size, so the sum fits. The
  // parent zeroes what it cannot read of its part; only the part past the
  // window is cleared here (clearing all first costs a pass over memory on
  // every bulk read).
  const auto inside = static_cast<std::size_t>(std::min<std::uint64_t>(length, length_ - offset));
  if (inside < length) std::memset(static_cast<unsigned char*>(buffer) + inside, 0, length - inside);
  return direct ? parent_.ReadDirect(start_ + offset, buffer, inside) : parent_.ReadAt(start_ + offset, buffer, inside);
}

std::optional<Device::FileRange> SliceDevice::PlainFileRange(std::uint64_t offset, std::uint64_t length) const {
  if (offset > length_ || length > length_ - offset) return std::nullopt;
  return parent_.PlainFileRange(start_ + offset, length);
}

}  // namespace ferrox
