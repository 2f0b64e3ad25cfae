#pragma once

#include <string>

namespace ferrox {

class CLeftTree;
class CMainFrame;

// 32806 in the disk view: free-space extraction of the selected EXT
// partition into a file in the folder the user chooses.
void RunFreeSpaceCommand(CLeftTree& diskTree);

// The file the free blocks of partition `partitionName` go to when the
// user chose `chosen`: inside it when it is a folder, else `chosen` itself.
std::string FreeSpaceOutputPath(const std::string& chosen, const std::string& partitionName);

// 32922 in a volume view: inode, sector or edited-inode extraction.
void RunInodeExtractionCommand(CLeftTree& tree);

// 32925 in a volume view: the name-encoding switch; the names are shown
// again from their raw bytes and the branches rebuilt.
void RunEncodingCommand(CLeftTree& tree);

}  // namespace ferrox
