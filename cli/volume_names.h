#pragma once

#include <string>
#include <vector>

#include "cli/cli_context.h"
#include "volumes/named_volume.h"

namespace ferrox::cli {

// The names of the EXT volumes in the device tree, as commands take them:
// DISK,PARTITION for partitions and scan finds that open as EXT volumes,
// PVNAME,LVNAME for logical volumes. With `source`, only those of the
// top-level node with that text.
std::vector<std::string> ExtVolumeNames(SourceLists& lists, const TreeListModel& tree,
                                        const std::string* source = nullptr);

// FindNamedVolume that says on stderr why nothing matched: a bare image
// path holding several EXT file systems lists their names, one holding none
// says so, any other name lists the EXT volumes that are loaded.
NamedExtVolume FindNamedVolumeOrComplain(CliContext& context, const std::string& text);

}  // namespace ferrox::cli
