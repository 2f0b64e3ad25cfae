#pragma once

namespace ferrox {

class CLeftTree;

// The three imaging commands on the disk view's tree: 32803 from the frame
// (which asks for a selection first), 32793 and 32795 from the tree's
// context menus. Each command has its own imaging dialog, kept by the tree.
void RunImagingCommand(CLeftTree& diskTree, int id);

// 32867: a region on the disk selected in the tree, asked for with the
// region dialog and added under the disk's node.
void RunRegionCommand(CLeftTree& diskTree);

}  // namespace ferrox
