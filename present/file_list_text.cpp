/*
 * Joins the fixed word for a node's kind to its decimal origin, so an unlisted kind leaves just
 * the number.
 */
#include "present/file_list_text.h"

namespace ferrox {

const char* KindText(std::uint16_t kind) {
  switch (kind) {
    case kKindFile: return "正常文件";
    case kKindDeletedFile: return "删除文件";
    case kKindDirectory: return "正常文件夹";
    case kKindDeletedDirectory: return "删除文件夹";
    default: return "";
  }
}

std::string AttributeText(const FileNode& node) { return KindText(node.kind) + std::to_string(node.origin); }

}  // namespace ferrox
