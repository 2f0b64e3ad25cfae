#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "storage/device.h"

namespace ferrox {

inline constexpr std::string_view kTargetIsSourceText = "目标与源重叠，请重新选择目标";
inline constexpr std::string_view kTargetBusyText = "目标磁盘正在使用，无法独占打开";
inline constexpr std::string_view kTargetOnSourceText = "目标文件位于源磁盘上，请重新选择目标文件";
inline constexpr std::string_view kWriteFailedText = "磁盘有坏道，请重新选择目标文件";
// A target that is full (or over its quota, or read-only): no bad sector.
inline constexpr std::string_view kTargetFullText = "目标磁盘空间已满，请重新选择目标文件";

// The message for a copy whose write failed with `error`: the full-target
// text with the system's reason for ENOSPC, EDQUOT and EROFS, else the
// bad-sector text.
std::string WriteFailedMessage(int error);
inline constexpr std::string_view kImageDoneText = "镜像完毕";
inline constexpr std::string_view kOpenFailedText = "打开失败";

// Where a byte range of an imaging run lives: a path (disk, partition
// device, image file) and the byte range on it.
struct ByteRange {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Refuses a disk target that is, or shares bytes with, one of `sources`
// (the ranges an imaging run reads), seen through partitions, loop devices
// and device-mapper stacks. Empty when the target is safe; else the text.
std::string CheckDiskTarget(const ByteRange& target, const std::vector<ByteRange>& sources);

// Refuses a file target that is one of the sources or lies on a file system
// whose storage is (part of) a source.
std::string CheckFileTarget(const std::string& path, const std::vector<ByteRange>& sources);

// Opens a block device or an image file as the disk target of a copy:
// read-write, only if it exists, and exclusively when it is a block device
// (a mounted partition or a member of LVM or md refuses). Null on failure;
// `busy` is set when the refusal was the exclusive open.
std::unique_ptr<Device> OpenDiskTarget(const std::string& path, bool& busy);

// Opens the file target: created when missing, emptied unless `keep` (a
// resumed run writes into what the earlier run left).
std::unique_ptr<Device> OpenFileTarget(const std::string& path, bool keep);

}  // namespace ferrox
