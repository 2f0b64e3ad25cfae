#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// The statistics text of a node (its SubtreeTotals): "文件统计： " size
// "存在" folders "个文件夹 " files "个文件". A total of 0 or of 1 PiB and
// more reads "0B". With `unreadableBlocks`, "（N个块无法读取）" follows.
std::string StatisticsText(std::uint64_t totalBytes, std::uint64_t dirs, std::uint64_t files,
                           std::uint64_t unreadableBlocks = 0);

// The totals of a whole volume for the status bar: "总大小 " size " 在 "
// folders " 个文件夹中共有 " files " 个文件".
std::string VolumeTotalsText(std::uint64_t totalFileBytes, std::uint32_t dirCount, std::uint32_t fileCount);

}  // namespace ferrox
