#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "storage/device_set.h"
#include "storage/source_lists.h"
#include "storage/system_drives.h"

namespace ferrox {

// Opens every drive of the machine once, describes it, walks it and appends
// it to lists.diskSources (or, when the whole drive is an LVM2 physical
// volume, its record to lists.physicalVolumes); then gives mounted partitions their mount
// points as drive letters. A drive that cannot be opened is skipped
// silently; a failed geometry query is shown with the caption "Error".
void EnumerateDrives(SourceLists& lists, const SystemRoots& roots = SystemRoots{});

// Gives each partition of the drive that holds a mounted volume's first
// extent, starting at that extent's sector, the volume's mount point.
void AssignDriveLetters(SourceLists& lists, const SystemRoots& roots = SystemRoots{});

// Opens the image at `path`, walks it and appends it to the right list.
// Nothing when the file cannot be opened (lists and lvmDiscovery untouched);
// otherwise the number of records by which lists.physicalVolumes grew. The image
// is opened through `devices`, where it stays open for the rest of the
// operation (the probes of the logical volumes found on it read it there).
std::optional<std::size_t> OpenImage(SourceLists& lists, const std::string& path, DeviceSet& devices);
// The same as an operation of its own: the image is closed after the walk.
std::optional<std::size_t> OpenImage(SourceLists& lists, const std::string& path);

}  // namespace ferrox
