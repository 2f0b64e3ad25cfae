#pragma once

namespace ferrox {

class CLeftTree;

// The text of every command whose tool is not in this build yet, shown
// with the default caption.
inline constexpr char kNotYetProvidedText[] = "此功能尚未提供";
void ShowNotYetProvided();

// The disk-view tools of menu 129: the lost-partition scan, regions,
// imaging and the partition-table tools, each handed to its command. True
// when `id` is one of them.
bool RunDiskToolCommand(CLeftTree& diskTree, int id);

}  // namespace ferrox
