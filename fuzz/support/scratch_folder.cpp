#include "fuzz/support/scratch_folder.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace ferrox::fuzz {

namespace {

constexpr std::string_view kPrefix = "ferrox-fuzz-";

std::filesystem::path ScratchRoot() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  const auto temp = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temp;
}

// A target that crashes (or is stopped for a timeout) leaves its folder
// behind; the next run removes the folders of processes that are gone.
// The folder name carries the process id: ferrox-fuzz-PID-XXXXXX.
void RemoveLeftovers(const std::filesystem::path& root) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kPrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

}  // namespace

ScratchFolder::ScratchFolder() {
  static const std::filesystem::path root = [] {
    const auto found = ScratchRoot();
    RemoveLeftovers(found);
    return found;
  }();
  std::string pattern = (root / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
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
