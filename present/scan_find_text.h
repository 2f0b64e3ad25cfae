#pragma once

#include <string>

#include "scans/journal_scan.h"
#include "scans/lost_file_findings.h"

namespace ferrox {

// What the statistics of a deleted-inode find add to its totals: where it
// lay ("原路径：/a/b", or "原路径未知" when no entry survives), and either
// "无数据（删除时已清除块映射）" when the delete cleared its map, or how many of
// its data blocks are in use again ("N/M个数据块已被重新使用"), followed by
// "大小为估计值" when the size had to be estimated.
std::string DeletedFindText(const DeletedFindFacts& facts);

// What the statistics of a journal find add: its folder path where the
// journal's copies of its folders placed it ("原路径：/a/b.txt", else
// "原路径未知"), and "块映射不完整" when its map could not be read whole.
std::string JournalFindText(const JournalScanSummary& summary, std::uint32_t slot, bool incomplete);

// What the view says when a journal scan ends, empty when all went as it
// should: a journal whose superblock is not one ("日志超级块无效，未读取日志"),
// or finds whose map walk a read limit ended.
std::string JournalScanNotice(const JournalScanSummary& summary);

}  // namespace ferrox
