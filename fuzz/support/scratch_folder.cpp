#include "fuzz/support/scratch_folder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace ferrox::fuzz {

namespace {

std::filesystem::path ScratchRoot() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  const auto temp = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temp;
}

}  // namespace

ScratchFolder::ScratchFolder() {
  std::string pattern = (ScratchRoot() / "ferrox-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  // remove_all does not follow symbolic links, so nothing outside the
  // folder can be removed, whatever the export made inside it.
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace ferrox::fuzz
