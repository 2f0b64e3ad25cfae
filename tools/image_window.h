#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ferrox {

// Texts of the imaging refusals that name a field.
inline constexpr std::string_view kSourceStartText = "请填写源磁盘镜像起始扇区";
inline constexpr std::string_view kSourceCountText = "请填写源磁盘镜像大小";
inline constexpr std::string_view kTargetStartText = "请填写目标磁盘镜像起始扇区";
inline constexpr std::string_view kBadSourceStartText = "源磁盘镜像起始扇区填写错误，请改写！";
inline constexpr std::string_view kBadSourceCountText = "源磁盘镜像大小填写错误，请改写！";
inline constexpr std::string_view kBadTargetStartText = "目标磁盘镜像起始扇区填写错误，请改写！";
inline constexpr std::string_view kTargetTooSmallText = "目标磁盘空间不足，请重新选择目标磁盘";
// A window whose bytes, or whose end on the source's or target's device,
// a 64-bit count cannot hold: sizes taken from damaged metadata.
inline constexpr std::string_view kWindowTooLargeText = "源磁盘镜像大小超出可处理的范围，请改写源磁盘镜像大小";

// The three fields of the imaging dialog as typed. An empty count means
// "to the end of the source".
struct ImageFields {
  std::string sourceStart = "0";
  std::string sectorCount;
  std::string targetStart = "0";
};

// The bytes one run copies: [sourceOffset, sourceOffset + size) of the
// source, to targetOffset on the target.
struct ImageWindow {
  std::uint64_t startSector = 0;
  std::uint64_t sourceOffset = 0;  // bytes from the source's first byte
  std::uint64_t size = 0;          // bytes
  std::uint64_t targetOffset = 0;  // bytes from the target's first byte
};

// Sectors of a source of `bytes` bytes; a last partial sector counts.
std::uint64_t SectorsOf(std::uint64_t bytes);

// Checks the fields against a source of `sourceBytes` bytes and, for a
// disk or partition target, a target of `targetBytes` bytes; a file target
// (nothing) always starts at 0. The window is the part of the source from
// the start on, shortened (never moved) to the count and to the source's
// end. A field that is not plain digits, overflows, or starts at or beyond
// the end gives that field's message in `refusal`, as does a target with
// less room than the window; a window of more bytes than 64 bits count
// (a source claiming nearly 2^64 bytes, taken whole) gives
// kWindowTooLargeText.
std::optional<ImageWindow> PlanImageWindow(const ImageFields& fields, std::uint64_t sourceBytes,
                                           std::optional<std::uint64_t> targetBytes, std::string& refusal);

}  // namespace ferrox
