#pragma once

#include <string_view>

namespace ferrox {

class CLeftTree;

// 32874 in a volume view: the lost-file scan choice. The file list is
// emptied, CSearchNoFileDlg asks which scan; on OK the earlier branch of
// that scan goes (the first item of its root's name from the root's second
// child onwards, in tree order) and the scan's launcher runs.
void RunLostFileScanCommand(CLeftTree& tree);

// The launcher of lost-file scan `choice` (0 deleted inodes, 1 scattered
// files, 2 journal, 3 every scan merged into "LostFilesRoot"): refuses
// while that scan or another operation on the volume runs ("等待当前操作完
// 成！", "waiting"), and the journal scan on a volume without a journal
// ("此文件系统没有日志", "error"); else opens its progress dialog, runs the
// scan on a worker and has the finisher add its branch under the tree's
// root. The journal and merged scans' finishers also say when the journal
// could not be read or finds were cut short.
void LaunchLostFileScan(CLeftTree& tree, int choice);

// The root a choice's scan fills ("InodeRoot", "ScatteredRoot",
// "JournalRoot", "LostFilesRoot"), or empty for a choice this build has no
// scan for.
std::string_view LostFileScanRootName(int choice);

}  // namespace ferrox
