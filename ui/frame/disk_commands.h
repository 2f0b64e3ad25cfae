#pragma once

namespace ferrox {

class CLeftTree;

// The text of every command whose tool is not in this build yet, shown
// with the default caption.
inline constexpr char kNotYetProvidedText[] = "此功能尚未提供";
void ShowNotYetProvided();

// The disk-view tools of menu 129: the lost-partition scan, and the
// partition-table tools whose work is not in this build yet, which show
// their refusals on the disk view's selection (they need no tool), then
// kNotYetProvidedText (regions and imaging are handed to their commands).
// True when `id` is one of them.
bool RunDiskToolCommand(CLeftTree& diskTree, int id);

}  // namespace ferrox
