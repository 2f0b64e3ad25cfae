#include "cli/node_rows.h"

#include <vector>

#include "present/file_list_text.h"
#include "storage/text_format.h"

namespace ferrox::cli {

void PrintNodeRow(const CliContext& context, const ExtVolume& volume, const FileNode& node, const std::string& path,
                  bool fullPath, const RowExtras& extras) {
  const std::string name(volume.inodes.Name(node));
  JsonObject row;
  std::string text;
  if (context.options.json) {
    row.Add("path", path)
        .Add("name", name)
        .Add("kind", static_cast<int>(node.kind))
        .Add("origin", static_cast<int>(node.origin))
        .Add("size", node.size)
        .Add("ctime", static_cast<std::uint64_t>(node.changeTime))
        .Add("inode", static_cast<std::uint64_t>(node.inodeNumber));
    // A folder or file with blocks that could not be read.
    if (node.incomplete) row.AddTrue("incomplete");
  } else {
    text = EscapeInvalidUtf8(fullPath ? path : name) + "\t" + AttributeText(node) + "\t" + FormatByteCount(node.size) +
           "\t" + FormatUnixTime(node.changeTime) + "\t" + std::to_string(static_cast<std::int32_t>(node.inodeNumber));
  }
  if (extras) extras(node, row, text);
  context.PrintLine(context.options.json ? row.str() : text);
}

void PrintDirectoryRows(const CliContext& context, const ExtVolume& volume, std::uint32_t slot,
                        const std::string& base, bool recursive, const RowExtras& extras) {
  const InodeMap& map = volume.inodes;
  struct Pending {
    std::uint32_t child;
    std::string prefix;
  };
  // An explicit stack keeps deep trees off the call stack.
  std::vector<Pending> stack{{map.At(slot).firstChild, base}};
  while (!stack.empty()) {
    Pending& top = stack.back();
    if (top.child == kNoSlot) {
      stack.pop_back();
      continue;
    }
    const std::uint32_t current = top.child;
    top.child = map.At(current).nextSibling;
    const FileNode& node = map.At(current);
    if (node.kind == kKindOther) continue;
    const std::string path = top.prefix + "/" + std::string(map.Name(node));
    PrintNodeRow(context, volume, node, path, recursive, extras);
    if (recursive && IsDirectoryKind(node.kind) && node.firstChild != kNoSlot) stack.push_back({node.firstChild, path});
  }
}

}  // namespace ferrox::cli
