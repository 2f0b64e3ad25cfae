#include "cli/output_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "storage/text_format.h"

namespace ferrox::cli {
namespace {

void SayCannot(const char* what, const std::string& path, int errorNumber) {
  std::fprintf(stderr, "ferrox: cannot %s %s: %s\n", what, EscapeInvalidUtf8(path).c_str(), std::strerror(errorNumber));
}

}  // namespace

std::optional<ExportFolder> OpenOutputFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
    SayCannot("make the output folder", path, errno);
    return std::nullopt;
  }
  auto folder = ExportFolder::Open(path);
  if (!folder) {
    SayCannot("open the output folder", path, errno);
    return std::nullopt;
  }
  if (::faccessat(folder->fd(), ".", W_OK, AT_EACCESS) != 0) {
    SayCannot("write into the output folder", path, errno);
    return std::nullopt;
  }
  return folder;
}

OutputFileCheck CheckOutputFile(const std::string& path, bool force) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return OutputFileCheck::kCreated;
  }
  const int createError = errno;
  struct stat info {};
  if (createError == EEXIST && ::lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      SayCannot("write", path, EISDIR);
      return OutputFileCheck::kRefused;
    }
    if (S_ISLNK(info.st_mode)) {
      std::fprintf(stderr, "ferrox: %s is a symbolic link; name the file itself\n", EscapeInvalidUtf8(path).c_str());
      return OutputFileCheck::kRefused;
    }
    if (!force) {
      std::fprintf(stderr, "ferrox: %s exists; --force replaces it\n", EscapeInvalidUtf8(path).c_str());
      return OutputFileCheck::kRefused;
    }
    if (::access(path.c_str(), W_OK) != 0) {
      SayCannot("write", path, errno);
      return OutputFileCheck::kRefused;
    }
    return OutputFileCheck::kExisting;
  }
  SayCannot("create", path, createError);
  return OutputFileCheck::kRefused;
}

}  // namespace ferrox::cli
