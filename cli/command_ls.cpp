#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/json_writer.h"
#include "cli/link_probe.h"
#include "cli/name_text.h"
#include "cli/node_names.h"
#include "cli/volume_lookup.h"
#include "present/file_list_text.h"
#include "storage/text_format.h"

namespace ferrox::cli {

namespace {

// Where a listed row is: the path as stored (for JSON) and as text shows it
// (each name escaped, so a "/" inside a name cannot pass for a separator).
struct RowPath {
  std::string raw;
  std::string shown;
};

void PrintRow(const CliContext& context, ExtVolume& volume, LinkProbe& links, const FileNode& node,
              const RowPath& path, bool fullPath) {
  const std::string_view name = volume.inodes.Name(node);
  const auto target = links.TargetOf(node);
  if (context.options.json) {
    JsonObject row;
    row.Add("path", path.raw)
        .Add("name", name)
        .Add("kind", static_cast<int>(node.kind))
        .Add("kind_name", KindName(node.kind))
        .Add("origin", static_cast<int>(node.origin))
        .Add("origin_name", OriginName(node.origin))
        .Add("size", node.size)
        .Add("ctime", static_cast<std::uint64_t>(node.changeTime))
        .Add("inode", static_cast<std::uint64_t>(node.inodeNumber));
    if (target) row.Add("symlink", *target);
    // A folder or file with blocks that could not be read.
    if (node.incomplete) row.AddTrue("incomplete");
    context.PrintLine(row.str());
    return;
  }
  // One line built in place: a long listing prints one per entry.
  std::string line;
  line.reserve(128 + (fullPath ? path.shown.size() : name.size()));
  if (fullPath) {
    line += path.shown;
  } else {
    line += NameText(name);
  }
  if (target) line.append(" -> ").append(TargetText(*target));
  line.append("\t").append(AttributeText(node)).append("\t").append(FormatByteCount(node.size));
  line.append("\t").append(FormatUnixTime(node.changeTime)).append("\t");
  line.append(std::to_string(static_cast<std::int32_t>(node.inodeNumber)));
  context.PrintLine(line);
}

// Lists the children of `slot` in children order; with `recursive`, each
// folder's entries follow its own row (an explicit stack keeps deep trees
// off the call stack). False when Ctrl-C ended it; `rows` counts what it
// listed.
bool ListDirectory(const CliContext& context, ExtVolume& volume, LinkProbe& links, std::uint32_t slot,
                   const RowPath& base, bool recursive, std::uint64_t& rows) {
  const InodeMap& map = volume.inodes;
  struct Pending {
    std::uint32_t child;
    RowPath prefix;
  };
  std::vector<Pending> stack{{map.At(slot).firstChild, base}};
  while (!stack.empty()) {
    if (Interrupted()) return false;
    Pending& top = stack.back();
    if (top.child == kNoSlot) {
      stack.pop_back();
      continue;
    }
    const std::uint32_t current = top.child;
    top.child = map.At(current).nextSibling;
    const FileNode& node = map.At(current);
    if (node.kind == kKindOther) continue;
    const std::string_view name = map.Name(node);
    // Only the form the output prints is built (JSON the stored path, text
    // the shown one); a long listing makes one per row.
    RowPath path;
    if (context.options.json) {
      path.raw.reserve(top.prefix.raw.size() + 1 + name.size());
      path.raw.append(top.prefix.raw).append("/").append(name);
    } else if (recursive) {
      path.shown = top.prefix.shown + "/" + NameText(name);
    }
    PrintRow(context, volume, links, node, path, recursive);
    ++rows;
    if (recursive && IsDirectoryKind(node.kind) && node.firstChild != kNoSlot) {
      stack.push_back({node.firstChild, std::move(path)});
    }
  }
  return true;
}

// The typed PATH as the prefix of the rows below it: shown as typed (its
// escapes are the shown forms), stored with them read back.
RowPath BasePath(const std::string& typed) {
  std::string shown = typed == "/" ? "" : typed;
  while (!shown.empty() && shown.back() == '/') shown.pop_back();
  RowPath path{shown, shown};
  if (!shown.empty() && shown.front() != '@') {
    path.raw.clear();
    for (const auto& name : PathArgumentNames(shown).value_or(std::vector<std::string>{})) path.raw += "/" + name;
  }
  return path;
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
      const FileNode& node = volume->inodes.At(slot);
      context.PrintHeader(std::string(*recursive ? "Path" : "Name") + "\tAttribute\tsize\tcreate time\tFile inode number");
      const RowPath base = BasePath(*path);
      LinkProbe links(*volume);
      if (!IsDirectoryKind(node.kind)) {
        PrintRow(context, *volume, links, node, base, *recursive);
        return;
      }
      std::uint64_t rows = 0;
      if (!ListDirectory(context, *volume, links, slot, base, *recursive, rows)) {
        std::fflush(context.out);
        std::fprintf(stderr, "ferrox: stopped after %llu entries\n", static_cast<unsigned long long>(rows));
        context.exitStatus = kExitStopped;
      }
    };
  });
}

}  // namespace ferrox::cli
