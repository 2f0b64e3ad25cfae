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

}  // namespace ferrox
