#pragma once

#include <cstdint>
#include <string>

#include "extfs/file_node.h"

namespace ferrox {

// The kind texts of the file list: "正常文件", "删除文件", "正常文件夹",
// "删除文件夹"; other kinds have none.
const char* KindText(std::uint16_t kind);

// The file list's Attribute column: the kind text followed by the origin digit.
std::string AttributeText(const FileNode& node);

}  // namespace ferrox
