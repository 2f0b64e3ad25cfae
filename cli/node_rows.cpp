#include "cli/node_rows.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/interrupt.h"
#include "cli/link_probe.h"
#include "cli/name_text.h"
#include "cli/node_names.h"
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

// The typed base as the prefix of the rows below it: shown as typed (its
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

void PrintRow(const CliContext& context, ExtVolume& volume, LinkProbe& links, const FileNode& node,
              const RowPath& path, bool fullPath, const RowExtras& extras) {
  const std::string_view name = volume.nodes().Name(node);
  const auto target = links.TargetOf(node);
  JsonObject row;
  std::string line;
  if (context.options.json) {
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
  } else {
    // One line built in place: a long listing prints one per entry.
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
  }
  if (extras) extras(node, row, line);
  context.PrintLine(context.options.json ? row.str() : line);
}

}  // namespace

void PrintNodeRowsHeader(const CliContext& context, bool fullPath) {
  context.PrintHeader(std::string(fullPath ? "Path" : "Name") + "\tAttribute\tsize\tcreate time\tFile inode number");
}

void PrintNodeRow(const CliContext& context, ExtVolume& volume, const FileNode& node, const std::string& path,
                  bool fullPath, const RowExtras& extras) {
  LinkProbe links(volume);
  PrintRow(context, volume, links, node, BasePath(path), fullPath, extras);
}

bool PrintDirectoryRows(CliContext& context, ExtVolume& volume, std::uint32_t slot, const std::string& base,
                        bool recursive, const RowExtras& extras) {
  const InodeMap& map = volume.nodes();
  LinkProbe links(volume);
  struct Pending {
    std::uint32_t child;
    RowPath prefix;
  };
  // An explicit stack keeps deep trees off the call stack.
  std::vector<Pending> stack{{map.At(slot).firstChild, BasePath(base)}};
  std::uint64_t rows = 0;
  // After a scan that Ctrl-C stopped, what it found is listed in full; a
  // listing stops only for an interrupt that arrives while it runs.
  const bool interruptedBefore = Interrupted();
  while (!stack.empty()) {
    if (!interruptedBefore && Interrupted()) {
      std::fflush(context.out);
      std::fprintf(stderr, "ferrox: stopped after %llu entries\n", static_cast<unsigned long long>(rows));
      context.exitStatus = kExitStopped;
      return false;
    }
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
    PrintRow(context, volume, links, node, path, recursive, extras);
    ++rows;
    if (recursive && IsDirectoryKind(node.kind) && node.firstChild != kNoSlot) {
      stack.push_back({node.firstChild, std::move(path)});
    }
  }
  return true;
}

}  // namespace ferrox::cli
