#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ferrox {

// Bounds-checked decoding of on-disk bytes. Every accessor takes an offset
// that came from disk or from a layout table; anything that would reach
// past the span reads as zero (like the unread tail of a short read), so
// callers can decode first and validate after without risking an overrun.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  ByteReader(const void* data, std::size_t size)
      : bytes_(static_cast<const std::uint8_t*>(data), size) {}

  std::size_t size() const { return bytes_.size(); }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  // True when [offset, offset + length) lies inside the span.
  bool Has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }

  std::uint8_t U8(std::uint64_t offset) const { return Has(offset, 1) ? bytes_[offset] : 0; }
  std::uint16_t Le16(std::uint64_t offset) const { return static_cast<std::uint16_t>(Le(offset, 2)); }
  std::uint32_t Le32(std::uint64_t offset) const { return static_cast<std::uint32_t>(Le(offset, 4)); }
  std::uint64_t Le64(std::uint64_t offset) const { return Le(offset, 8); }
  // Little-endian 48-bit value (extent start blocks).
  std::uint64_t Le48(std::uint64_t offset) const { return Le(offset, 6); }
  std::uint16_t Be16(std::uint64_t offset) const { return static_cast<std::uint16_t>(Be(offset, 2)); }
  std::uint32_t Be32(std::uint64_t offset) const { return static_cast<std::uint32_t>(Be(offset, 4)); }
  std::uint64_t Be64(std::uint64_t offset) const { return Be(offset, 8); }

  // The bytes at [offset, offset + length), clipped to the span.
  std::span<const std::uint8_t> Slice(std::uint64_t offset, std::uint64_t length) const {
    if (offset >= bytes_.size()) return {};
    const std::uint64_t available = bytes_.size() - offset;
    return bytes_.subspan(offset, length < available ? length : available);
  }

  ByteReader Sub(std::uint64_t offset, std::uint64_t length) const { return ByteReader(Slice(offset, length)); }

  // Compares the bytes at offset with text, byte for byte.
  bool Matches(std::uint64_t offset, std::string_view text) const {
    if (!Has(offset, text.size())) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (bytes_[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
    }
    return true;
  }

  // Text of at most maxLength bytes, ending at the first zero byte.
  std::string CString(std::uint64_t offset, std::uint64_t maxLength) const {
    const auto raw = Slice(offset, maxLength);
    std::string out;
    for (const auto byte : raw) {
      if (byte == 0) break;
      out.push_back(static_cast<char>(byte));
    }
    return out;
  }

 private:
  std::uint64_t Le(std::uint64_t offset, unsigned width) const {
    if (!Has(offset, width)) return 0;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(bytes_[offset + i]) << (8 * i);
    return value;
  }
  std::uint64_t Be(std::uint64_t offset, unsigned width) const {
    if (!Has(offset, width)) return 0;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | bytes_[offset + i];
    return value;
  }

  std::span<const std::uint8_t> bytes_;
};

// Little-endian writers for the few places that build on-disk bytes
// (inode editor, partition-table rebuild, test helpers).
inline void PutLe16(std::span<std::uint8_t> out, std::size_t offset, std::uint16_t value) {
  if (offset + 2 > out.size()) return;
  out[offset] = static_cast<std::uint8_t>(value);
  out[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void PutLe32(std::span<std::uint8_t> out, std::size_t offset, std::uint32_t value) {
  if (offset + 4 > out.size()) return;
  for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void PutLe64(std::span<std::uint8_t> out, std::size_t offset, std::uint64_t value) {
  if (offset + 8 > out.size()) return;
  for (int i = 0; i < 8; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace ferrox
