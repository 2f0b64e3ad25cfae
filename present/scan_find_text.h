#pragma once

#include <string>

#include "scans/lost_file_findings.h"

namespace ferrox {

// What the statistics of a deleted-inode find add to its totals: where it
// lay ("原路径：/a/b", or "原路径未知" when no entry survives), and either
// "无数据（删除时已清除块映射）" when the delete cleared its map, or how many of
// its data blocks are in use again ("N/M个数据块已被重新使用"), followed by
// "大小为估计值" when the size had to be estimated.
std::string DeletedFindText(const DeletedFindFacts& facts);

}  // namespace ferrox
