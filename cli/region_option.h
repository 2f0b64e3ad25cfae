#pragma once

#include <string>

#include "cli/cli_context.h"

namespace ferrox::cli {

// Creates the region named by a --region value DISK:START:SIZE (START and
// SIZE a number with an optional unit s, K, M or G, as the region dialog's
// Sec, KB, MB and GB) and shows it under its disk's node. Refusals print
// their message; false then.
bool CreateRegionOption(CliContext& context, const std::string& value);

}  // namespace ferrox::cli
