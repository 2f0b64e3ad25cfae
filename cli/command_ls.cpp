#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/json_writer.h"
#include "cli/volume_lookup.h"
#include "extfs/tree_walk.h"
#include "present/file_list_text.h"
#include "storage/text_format.h"

namespace ferrox::cli {

namespace {

void PrintRow(const CliContext& context, const ExtVolume& volume, const FileNode& node, const std::string& path,
              bool fullPath) {
  const std::string name(volume.nodes().Name(node));
  if (context.options.json) {
    JsonObject row;
    row.Add("path", path)
        .Add("name", name)
        .Add("kind", static_cast<int>(node.kind))
        .Add("origin", static_cast<int>(node.origin))
        .Add("size", node.size)
        .Add("ctime", static_cast<std::uint64_t>(node.changeTime))
        .Add("inode", static_cast<std::uint64_t>(node.inodeNumber));
    // A folder or file with blocks that could not be read.
    if (node.incomplete) row.AddTrue("incomplete");
    context.PrintLine(row.str());
    return;
  }
  context.PrintLine(EscapeInvalidUtf8(fullPath ? path : name) + "\t" + AttributeText(node) + "\t" +
                    FormatByteCount(node.size) + "\t" + FormatUnixTime(node.changeTime) + "\t" +
                    std::to_string(static_cast<std::int32_t>(node.inodeNumber)));
}

// Lists the children of `slot` in children order; with `recursive`, each
// folder's entries follow its own row (an explicit stack keeps deep trees
// off the call stack).
void ListDirectory(const CliContext& context, const ExtVolume& volume, std::uint32_t slot, const std::string& base,
                   bool recursive) {
  const InodeMap& map = volume.nodes();
  WalkBelow(map, slot, base, [&](std::uint32_t child, const std::string& prefix) -> std::optional<std::string> {
    const FileNode& node = map.At(child);
    if (node.kind == kKindOther) return std::nullopt;
    std::string path = prefix + "/" + std::string(map.Name(node));
    PrintRow(context, volume, node, path, recursive);
    if (!recursive || !IsDirectoryKind(node.kind) || node.firstChild == kNoSlot) return std::nullopt;
    return path;
  });
}

}  // namespace

void AddLsCommand(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("ls", "list the entries of a directory");
  auto volumeName = std::make_shared<std::string>();
  auto path = std::make_shared<std::string>("/");
  auto recursive = std::make_shared<bool>(false);
  command->add_option("VOLUME", *volumeName, "DISK,PARTITION, PVNAME,LVNAME or an image path")->required();
  command->add_option("PATH", *path, "directory inside the volume (default /)");
  command->add_flag("-r", *recursive, "walk subdirectories and print full paths");
  command->callback([&context, volumeName, path, recursive] {
    context.action = [&context, volumeName, path, recursive] {
      auto volume = OpenNamedVolume(context, *volumeName);
      NoteIncompleteTree(context, volume.get());
      const std::uint32_t slot = volume ? ResolveNodePathOrComplain(*volume, *path) : kNoSlot;
      if (slot == kNoSlot) {
        context.exitStatus = kExitFailed;
        return;
      }
      const FileNode& node = volume->nodes().At(slot);
      std::string base = *path == "/" ? "" : *path;
      while (!base.empty() && base.back() == '/') base.pop_back();
      if (!IsDirectoryKind(node.kind)) {
        PrintRow(context, *volume, node, base, *recursive);
        return;
      }
      ListDirectory(context, *volume, slot, base, *recursive);
    };
  });
}

}  // namespace ferrox::cli
