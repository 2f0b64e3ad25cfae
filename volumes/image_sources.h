#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "storage/lvm_records.h"

namespace ferrox {

class DeviceSet;

// The rules of opening and closing image files over the source lists,
// whatever front end asks.

enum class ImageOpenOutcome {
  kAdded,      // opened and walked
  kRefused,    // empty or already loaded path; its message was shown
  kNotOpened,  // the file could not be opened; nothing was shown
};
struct ImageOpenResult {
  ImageOpenOutcome outcome = ImageOpenOutcome::kNotOpened;
  bool sourceAdded = false;      // the last record of diskSources is the image
  std::size_t volumesAdded = 0;  // the last records of physicalVolumes came from it
};

// Whether a source or a physical volume was opened from `path` (exact,
// case-sensitive comparison).
bool IsLoadedPath(const std::string& path);

// Refuses an empty path ("请选择镜像文件") and a loaded one ("已经加载此文件"),
// both shown with the caption "error"; otherwise opens and walks the image
// (OpenImage). The image stays open in `devices` for the caller's probes.
ImageOpenResult OpenImageSource(const std::string& path, DeviceSet& devices);

// Drops the image source opened from `path`. A drive stays for the whole
// run, so false for a drive and for a path no source has. Physical volumes
// found on the image's partitions keep their records.
bool CloseImageSource(const std::string& path);

// Drops the physical-volume records of group `vgId` whose deviceName is one
// of `deviceNames`; records of other groups (even of the same name) stay.
void CloseGroupVolumes(const std::string& vgId, const std::set<std::string>& deviceNames);

// The EXT variant found at the logical volume's start, or none when the
// volume has no segments or its first segment's holder is not loaded; read
// through the physical volume's device in `devices`.
std::optional<std::string> ProbeLogicalVolumeType(const LvmLogicalVolume& volume, DeviceSet& devices);

}  // namespace ferrox
