#pragma once

#include <filesystem>

namespace ferrox::fuzz {

// A fresh, empty folder for one input's output, removed with everything in
// it at destruction. It lies in memory (/dev/shm) where that exists, so an
// export costs no disk I/O. Empty path when it could not be made. The
// folders a crashed run left behind are removed by the next run.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace ferrox::fuzz
