#pragma once

#include <string>

#include "scans/journal_scan.h"
#include "scans/lost_file_findings.h"
#include "scans/undelete/lost_files.h"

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

// What the statistics of a find of the lost-file branch add, a line each:
// the traces it was merged from ("来源：删除的inode、日志"); each state newest
// first ("版本1：inode表" or "版本2：日志事务N", its size, and "R/T个数据块已被
// 重新使用", "无数据（删除时已清除块映射）" or "块映射不完整"), the one saved marked
// "（保存此版本）"; when none is intact why it is not saved; and where it
// lay ("原路径：/a/b") with where its name was read, or that its folder or
// its name is unknown and it sits in "lost+found".
std::string LostFileFindText(const LostFile& file);

// What the view says when a journal scan ends, empty when all went as it
// should: a journal whose superblock is not one ("日志超级块无效，未读取日志"),
// or finds whose map walk a read limit ended.
std::string JournalScanNotice(const JournalScanSummary& summary);

}  // namespace ferrox
