#pragma once

#include <functional>

#include "cli/cli_context.h"
#include "extfs/ext_volume.h"

namespace ferrox::cli {

// Runs `scan` over `volume` with a progress bar on a terminal. Ctrl-C stops
// it; what it found until then stays. `*stopped` (when given) says whether
// it was stopped. Returns what `scan` returned.
bool RunVolumeScan(const CliContext& context, ExtVolume& volume, const std::function<bool()>& scan,
                   bool* stopped);

}  // namespace ferrox::cli
