#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

class ExtVolume;

// Caption of the message that tells of blocks that could not be read.
inline constexpr const char* kReadFailureCaption = "error";

// "N个块无法读取，目录树不完整": the end of a tree build that could not read
// everything it needed.
std::string TreeReadFailureText(std::uint64_t blocks);
// "N个块无法读取，M个文件或文件夹未能完整导出": the end of such an export.
std::string ExportReadFailureText(std::uint64_t blocks, std::uint64_t files);

// "N个目录项指向其上级目录，已忽略": entries of a tree build that name their
// own folder or one above it, cut from the tree.
std::string TreeCycleText(std::uint64_t entries);

// The one message at the end of a tree build: "success", or the read
// failure text when blocks could not be read (the tree stays usable for
// what could be read) and the cycle text when entries were cut, joined by
// "；" when both are said.
void NotifyTreeBuilt(const ExtVolume& volume);

}  // namespace ferrox
