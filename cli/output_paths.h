#pragma once

#include <optional>
#include <string>

#include "extfs/export_folder.h"

namespace ferrox::cli {

// The --out folder of an export, made when it does not exist yet (its
// parent must). Null, with why on stderr (the system's error text), when
// it cannot be made, is no folder, or cannot be written to.
std::optional<ExportFolder> OpenOutputFolder(const std::string& path);

// How an output file was found before a write that replaces it.
enum class OutputFileCheck { kRefused, kCreated, kExisting };

// Checks the --out file of a free-space extraction: an existing file is
// refused unless `force`; one that cannot be created says why (the system's
// error text). kCreated: it did not exist and was created empty (the
// caller removes it again when nothing was written).
OutputFileCheck CheckOutputFile(const std::string& path, bool force);

}  // namespace ferrox::cli
