#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace ferrox {

// A number that must not silently mix with numbers of another kind
// (sectors, blocks, inodes, groups). Arithmetic is explicit through value().
template <typename Tag, typename T>
class StrongId {
 public:
  using ValueType = T;
  constexpr StrongId() = default;
  constexpr explicit StrongId(T value) : value_(value) {}
  constexpr T value() const { return value_; }
  constexpr auto operator<=>(const StrongId&) const = default;

 private:
  T value_{};
};

struct SectorTag {};
// An absolute 512-byte sector number on a source.
using SectorNumber = StrongId<SectorTag, std::uint64_t>;

inline constexpr std::uint64_t kSectorSize = 512;

constexpr std::uint64_t SectorToByte(SectorNumber sector) { return sector.value() * kSectorSize; }

}  // namespace ferrox

template <typename Tag, typename T>
struct std::hash<ferrox::StrongId<Tag, T>> {
  std::size_t operator()(const ferrox::StrongId<Tag, T>& id) const noexcept { return std::hash<T>{}(id.value()); }
};
