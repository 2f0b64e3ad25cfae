#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cli/cli_context.h"
#include "extfs/ext_volume.h"
#include "extfs/node_path.h"
#include "volumes/named_volume.h"

namespace ferrox::cli {

// Opens the named volume and builds its trees with the name reading of the
// global options. Null (with the reason on stderr) when that fails.
std::unique_ptr<ExtVolume> OpenNamedVolume(CliContext& context, const std::string& text);

// ResolveNodePath that says "no such path" on stderr when nothing matches.
std::uint32_t ResolveNodePathOrComplain(const ExtVolume& volume, const std::string& path);

}  // namespace ferrox::cli
