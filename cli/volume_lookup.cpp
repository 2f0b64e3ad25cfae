#include "cli/volume_lookup.h"

#include <cstdio>

#include "cli/interrupt.h"
#include "cli/name_text.h"
#include "cli/nearest_name.h"
#include "cli/progress_bar.h"
#include "cli/volume_names.h"
#include "extfs/volume_open.h"
#include "storage/text_format.h"

namespace ferrox::cli {

std::unique_ptr<ExtVolume> OpenNamedVolume(CliContext& context, const std::string& text) {
  const NamedExtVolume named = FindNamedVolumeOrComplain(context, text);
  if (!named.found()) return nullptr;
  auto volume = std::make_unique<ExtVolume>();
  volume->SetUtf8Names(context.options.names != "ansi");
  TerminalProgressBar bar(context.options.quiet);
  ProgressSink sink(&bar);
  volume->SetProgress(&sink);
  const LogicalVolumeHolders holders =
      named.logicalVolume ? FindHolders(context.lists, *named.logicalVolume) : LogicalVolumeHolders{};
  bool opened = false;
  {
    StopOnInterrupt stopOnInterrupt(sink);
    opened = OpenExtVolume(*volume, ExtVolumeTarget{named.partition, named.logicalVolume, &holders});
  }
  volume->SetProgress(nullptr);
  if (Interrupted()) {
    std::fprintf(stderr, "ferrox: stopped while reading the tree of %s\n", EscapeInvalidUtf8(text).c_str());
    return nullptr;
  }
  if (!opened) {
    if (named.partition && !volume->sourceOpen()) {
      std::fprintf(stderr, "ferrox: cannot open %s\n", EscapeInvalidUtf8(text).c_str());
    }
    return nullptr;
  }
  return volume;
}

std::uint32_t ResolveNodePathOrComplain(const ExtVolume& volume, const std::string& path) {
  if (!path.empty() && path[0] == '@') {
    const std::uint32_t slot = ResolveNodePath(volume, path);
    if (slot == kNoSlot) std::fprintf(stderr, "ferrox: no node of inode %s\n", EscapeInvalidUtf8(path.substr(1)).c_str());
    return slot;
  }
  const auto names = PathArgumentNames(path);
  if (!names) {
    std::fprintf(stderr, "ferrox: bad escape in the path %s (\\\\, \\t, \\n and \\xHH are known)\n",
                 EscapeInvalidUtf8(path).c_str());
    return kNoSlot;
  }
  const std::uint32_t slot = ResolveNodeNames(volume, *names);
  if (slot != kNoSlot) return slot;
  // The deepest folder the path reaches, and what it holds.
  std::vector<std::string> reached = *names;
  std::uint32_t folder = kNoSlot;
  while (!reached.empty() && folder == kNoSlot) {
    reached.pop_back();
    folder = ResolveNodeNames(volume, reached);
  }
  std::string shown;
  for (const auto& name : reached) shown += "/" + NameText(name);
  if (shown.empty()) shown = "/";
  std::vector<std::string> children;
  if (folder != kNoSlot) {
    const InodeMap& map = volume.nodes();
    for (std::uint32_t s = map.At(folder).firstChild; s != kNoSlot; s = map.At(s).nextSibling) {
      if (map.At(s).kind != kKindOther) children.push_back(NameText(map.Name(map.At(s))));
    }
  }
  const std::string missing = NameText((*names)[reached.size()]);
  if (folder == kNoSlot || !IsDirectoryKind(volume.nodes().At(folder).kind)) {
    std::fprintf(stderr, "ferrox: no such path %s; %s is not a folder\n", EscapeInvalidUtf8(path).c_str(),
                 shown.c_str());
  } else if (children.empty()) {
    std::fprintf(stderr, "ferrox: no such path %s; %s is empty\n", EscapeInvalidUtf8(path).c_str(), shown.c_str());
  } else {
    const std::string nearest = NearestName(missing, children);
    std::fprintf(stderr, "ferrox: no such path %s; %s holds: %s%s\n", EscapeInvalidUtf8(path).c_str(), shown.c_str(),
                 JoinNames(children).c_str(), nearest.empty() ? "" : (" (did you mean " + nearest + "?)").c_str());
  }
  return kNoSlot;
}

}  // namespace ferrox::cli
