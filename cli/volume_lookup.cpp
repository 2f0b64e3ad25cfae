#include "cli/volume_lookup.h"

#include <cstdio>

#include "cli/progress_bar.h"
#include "extfs/volume_open.h"

namespace ferrox::cli {

std::unique_ptr<ExtVolume> OpenNamedVolume(CliContext& context, const std::string& text) {
  const NamedExtVolume named = FindNamedVolume(context.lists, text);
  if (!named.found()) {
    std::fprintf(stderr, "ferrox: no EXT volume named %s\n", text.c_str());
    return nullptr;
  }
  auto volume = std::make_unique<ExtVolume>();
  volume->utf8Names = context.options.names == "ansi" ? 0 : 1;
  TerminalProgressBar bar(context.options.quiet);
  ProgressSink sink(&bar);
  volume->progress = &sink;
  const LogicalVolumeHolders holders =
      named.logicalVolume ? FindHolders(context.lists, *named.logicalVolume) : LogicalVolumeHolders{};
  const bool opened = OpenExtVolume(*volume, ExtVolumeTarget{named.partition, named.logicalVolume, &holders});
  volume->progress = nullptr;
  if (!opened) {
    if (named.partition && !volume->device) std::fprintf(stderr, "ferrox: cannot open %s\n", text.c_str());
    return nullptr;
  }
  return volume;
}

std::uint32_t ResolveNodePathOrComplain(const ExtVolume& volume, const std::string& path) {
  const std::uint32_t slot = ResolveNodePath(volume, path);
  if (slot == kNoSlot) std::fprintf(stderr, "ferrox: no such path %s\n", path.c_str());
  return slot;
}

}  // namespace ferrox::cli
