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
// files): refuses while that scan runs ("等待当前操作完成！", "waiting"),
// else opens its progress dialog, runs the scan on a worker and has the
// finisher add its branch under the tree's root.
void LaunchLostFileScan(CLeftTree& tree, int choice);

// The root a choice's scan fills ("InodeRoot", "ScatteredRoot"), or empty
// for a choice this build has no scan for.
std::string_view LostFileScanRootName(int choice);

}  // namespace ferrox
