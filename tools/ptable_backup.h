#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "storage/disk_source.h"
#include "storage/source_lists.h"
#include "tools/ptable_file.h"

namespace ferrox {

inline constexpr std::string_view kNoPartitionTableText = "不存在分区表";
inline constexpr std::string_view kOpenFileErrorText = "open file error!";
inline constexpr std::string_view kBackupFailedText = "无法备份分区表";
inline constexpr std::string_view kBackupDoneText = "备份成功";
inline constexpr std::string_view kBackupMismatchText = "备份信息与磁盘不对应";
inline constexpr std::string_view kRestoreDoneText = "恢复成功";
inline constexpr std::string_view kRestoreFailedText = "恢复失败";
// The caption of the two success notices, spelt as the program always has.
inline constexpr std::string_view kSuccessCaption = "sucess";
inline constexpr std::string_view kTableErrorCaption = "error";

// How a partition-table operation ended. Every end but kDone has shown its
// message (kNotConfirmed: the user said no to the warning, nothing shown);
// the success notice is the caller's to show.
enum class TableToolEnd { kDone, kNotConfirmed, kRefused, kFailed };

// Saves the table sectors of `disk` to `filePath`. For partition k of the
// disk's list (from 1), the sector at E(k - 1) and the sector at S(k), with
// S(k) its start, E(0) = 0 and E(k) = S(k) + its sector count (64-bit), a
// sector at or past the disk's end left out; then one record per table
// sector (MBR, EBRs, both GPT headers with their entry arrays), then the
// trailer. A `physicalVolume` (a whole-source physical volume has no table)
// is refused; a disk without partitions, a sector that cannot be read or a
// file that cannot be written fail, and no file is left behind. The file
// is written beside `filePath` and renamed over it only once complete, so
// an earlier backup there survives a failed run; the disk itself, or a file
// on it, is refused as the place of the file.
TableToolEnd BackupPartitionTable(const DiskSource& disk, bool physicalVolume, const std::string& filePath);

// Writes the records of the backup at `filePath` back to `disk`, one of
// `lists`' sources; refused ("请等待当前操作完成!") while an operation reads it. Only a
// backup whose trailer names this disk (its path and its display name) is
// accepted; `confirm` (the warning) is asked before anything is opened for
// writing (it is shown the backup as read); the disk's own path is then
// opened read-write and exclusively,
// every record is written, checked, flushed and read back. Afterwards the
// disk is walked again (its partitions replaced by what the walk finds, its
// regions and the scan's finds that no table entry now lists kept).
TableToolEnd RestorePartitionTable(SourceLists& lists, DiskSource& disk, bool physicalVolume, const std::string& filePath,
                                   const std::function<bool(const TableBackup&)>& confirm);

}  // namespace ferrox
