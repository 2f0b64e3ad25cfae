#include "present/scan_find_text.h"

namespace ferrox {

std::string DeletedFindText(const DeletedFindFacts& facts) {
  std::string text = facts.HasOriginalPath() ? "原路径：" + facts.OriginalPath() : std::string("原路径未知");
  if (facts.noData) return text + "；无数据（删除时已清除块映射）";
  text += "；" + std::to_string(facts.blocksReused) + "/" + std::to_string(facts.dataBlocks) + "个数据块已被重新使用";
  if (facts.sizeEstimated) text += "；大小为估计值";
  if (facts.fromJournal) text += "；块映射取自日志";
  return text;
}

std::string JournalFindText(const JournalScanSummary& summary, std::uint32_t slot, bool incomplete) {
  const auto path = summary.originalPaths.find(slot);
  std::string text = path != summary.originalPaths.end() ? "原路径：" + path->second : std::string("原路径未知");
  if (incomplete) text += "；块映射不完整";
  return text;
}

std::string JournalScanNotice(const JournalScanSummary& summary) {
  if (summary.journalFound && !summary.journalValid) return "日志超级块无效，未读取日志";
  if (summary.cutShort != 0) return std::to_string(summary.cutShort) + "个文件的块映射超出读取限制，只取得一部分";
  return {};
}

}  // namespace ferrox
