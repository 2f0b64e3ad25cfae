#pragma once

#include <optional>
#include <string>

#include "extfs/file_node.h"

namespace ferrox {

class ExtVolume;

// The target of `node`, a symbolic link (its inode's mode says so; the
// caller has checked): the text its inode holds (a fast link) or its first
// data block holds. Nothing when that cannot be read, is empty, holds a
// NUL, or is not shorter than a block (and a page).
std::optional<std::string> ReadSymlinkTarget(ExtVolume& volume, const FileNode& node);

}  // namespace ferrox
