/*
 * Formats the folder, file and size totals of a node or a whole volume as Chinese sentences. Both
 * share the count formatting, but only the node's text replaces a zero or huge size with "0B".
 */
#include "present/statistics_text.h"

#include "storage/text_format.h"

namespace ferrox {
namespace {

constexpr std::uint64_t kPebibyte = 1ull << 50;

// Counts are shown as 32-bit signed numbers, as the status texts always were.
std::string CountText(std::uint64_t count) { return std::to_string(static_cast<std::int32_t>(count)); }

}  // namespace

std::string StatisticsText(std::uint64_t totalBytes, std::uint64_t dirs, std::uint64_t files,
                           std::uint64_t unreadableBlocks) {
  const std::string size = (totalBytes == 0 || totalBytes >= kPebibyte) ? "0B" : FormatSizeUnits(totalBytes);
  std::string text = "文件统计： " + size + "存在" + CountText(dirs) + "个文件夹 " + CountText(files) + "个文件";
  // This count keeps its full 64 bits; through CountText, 3000000000 would come out as
  // -1294967296.
  if (unreadableBlocks != 0) text += "（" + std::to_string(unreadableBlocks) + "个块无法读取）";
  return text;
}

std::string VolumeTotalsText(std::uint64_t totalFileBytes, std::uint32_t dirCount, std::uint32_t fileCount) {
  return "总大小 " + FormatSizeUnits(totalFileBytes) + " 在 " + CountText(dirCount) + " 个文件夹中共有 " +
         CountText(fileCount) + " 个文件";
}

}  // namespace ferrox
