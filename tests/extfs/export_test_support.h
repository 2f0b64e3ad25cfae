#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "extfs/export_writer.h"
#include "tests/support/test_env.h"

// Helpers of the export tests (header only).
namespace ferrox::testing {

// Records what an export reports.
class RecordingListener final : public ExportListener {
 public:
  void FileWritten(std::string_view path, std::uint64_t size) override { written[std::string(path)] = size; }
  void WriteFailed(std::string_view path, std::string_view reason) override {
    failed[std::string(path)] = std::string(reason);
  }
  // A cut file counts among the failed too, with its reason.
  void WriteCut(std::string_view path, std::uint64_t bytes, std::uint64_t size, std::string_view reason) override {
    cut[std::string(path)] = {bytes, size};
    WriteFailed(path, reason);
  }
  std::map<std::string, std::uint64_t> written;
  std::map<std::string, std::string> failed;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> cut;  // bytes written, size
};

// path<TAB>size<TAB>sha256 of every regular file below `dir`, sorted, in
// the format of the fixtures' manifests.
inline std::string ManifestOf(const std::string& dir, const std::string& skip = "lost+found") {
  std::string output;
  RunCommand("cd '" + dir + "' && find . -mindepth 1 -type f -printf '%P\\n' | grep -v '^" + skip +
                 "/' | LC_ALL=C sort | while IFS= read -r p; do printf '%s\\t%s\\t%s\\n' \"$p\" "
                 "\"$(stat -c %s \"$p\")\" \"$(sha256sum <\"$p\" | cut -d' ' -f1)\"; done",
             &output);
  return output;
}

inline std::string ReadText(const std::string& path) {
  std::string output;
  RunCommand("cat '" + path + "'", &output);
  return output;
}

inline std::string Sha256Of(const std::string& path) {
  std::string output;
  RunCommand("sha256sum <'" + path + "' | cut -d' ' -f1", &output);
  return output;
}

// Bytes of disk space a file takes.
inline std::uint64_t AllocatedBytes(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_blocks) * 512;
}

inline bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

inline ExportFolder OpenFolder(const std::string& path) {
  auto folder = ExportFolder::Open(path);
  if (!folder) std::abort();
  return std::move(*folder);
}

}  // namespace ferrox::testing
