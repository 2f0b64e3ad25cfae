#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/lvm_records.h"
#include "storage/source_lists.h"

namespace ferrox {

class DeviceSet;

// The rules of opening and closing image files over the source lists,
// whatever front end asks: which paths are refused, and which records an
// open adds to the device tree. The view only adds the nodes of the
// records named here.

enum class ImageOpenOutcome {
  kAdded,      // opened and walked
  kRefused,    // empty or already loaded path; its message was shown
  kNotOpened,  // the file could not be opened; nothing was shown
};
struct ImageOpenResult {
  ImageOpenOutcome outcome = ImageOpenOutcome::kNotOpened;
  // The records the open added that get nodes, by the LVM discovery of its
  // walk: the image's source (nothing LVM found, or physical volumes in its
  // partitions) by index into lists.diskSources, and the physical volumes
  // (those of its partitions, or the whole image's) by index into
  // lists.physicalVolumes, in the order found.
  std::optional<std::size_t> shownSource;
  std::vector<std::size_t> shownVolumes;
};

// The spelling of `path` that every spelling of one file shares: the
// canonical absolute path with symbolic links resolved, or, for a path that
// does not resolve (a file gone since), the absolute path made lexically
// normal.
std::string CanonicalSourcePath(const std::string& path);

// Whether a source or a physical volume of `lists` was opened from the file
// `path` names, however either is spelt (relative or absolute, through a
// symbolic link): the canonical paths are compared.
bool IsLoadedPath(const SourceLists& lists, const std::string& path);

// Refuses an empty path ("请选择镜像文件") and a loaded one ("已经加载此文件"),
// both shown with the caption "error"; otherwise opens and walks the image
// (OpenImage) and says which records get nodes. The image stays open in
// `devices` for the caller's probes.
ImageOpenResult OpenImageSource(SourceLists& lists, const std::string& path, DeviceSet& devices);

// How a close of a source ended.
enum class SourceCloseOutcome {
  kClosed,
  kNotClosable,  // nothing of that name that may be closed: nothing shown
  kInUse,        // an operation reads it: "请等待当前操作完成!" was shown
};

// The message and caption of a close refused while an operation reads the
// source.
inline constexpr const char* kSourceInUseText = "请等待当前操作完成!";
inline constexpr const char* kSourceRefusalCaption = "error";

// Drops the image source opened from `path`. A drive stays for the whole
// run, so kNotClosable for a drive and for a path no source has. While an
// operation holds a lease on the image (reading it, or a physical volume
// on it) nothing is dropped. Physical volumes found on the image's
// partitions keep their records.
SourceCloseOutcome CloseImageSource(SourceLists& lists, const std::string& path);

// Drops the physical-volume records of group `vgId` whose deviceName is one
// of `deviceNames`; records of other groups (even of the same name) stay.
// Nothing is dropped while an operation holds a lease on the device of one
// of them.
SourceCloseOutcome CloseGroupVolumes(SourceLists& lists, const std::string& vgId,
                                     const std::set<std::string>& deviceNames);

// The EXT variant found at the logical volume's start, or none when the
// volume has no segments or its first segment's holder is not loaded; read
// through the physical volume's device in `devices`.
std::optional<std::string> ProbeLogicalVolumeType(const SourceLists& lists, const LvmLogicalVolume& volume,
                                                  DeviceSet& devices);

}  // namespace ferrox
