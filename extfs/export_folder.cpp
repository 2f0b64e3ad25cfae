/*
 * Creates the files, folders and symbolic links of an export relative to an open directory
 * descriptor, and finds another name when the wanted one cannot be had. A requested name first
 * goes through OutputName, then through single creation attempts; for files and links, errno
 * decides which name comes next. A new folder is opened through OpenChild as an ExportFolder of
 * its own, with a longer relative path and the same refusal rule, so nested folders behave like
 * the first one.
 */
#include "extfs/export_folder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extfs/export_names.h"

namespace ferrox {

// The descriptor is forgotten even when close fails: Linux has released the number by then, and a
// second close could hit a file opened since. With nothing held, the result is true.
bool UniqueFd::Reset() {
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0;
}

// The chosen path may itself be a symbolic link, since O_NOFOLLOW is left out here; OpenChild sets
// it for the folders below.
std::optional<ExportFolder> ExportFolder::Open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return ExportFolder(UniqueFd(fd), std::string(), NameRefusal());
}

std::string ExportFolder::RelativePathOf(std::string_view name) const {
  // Names directly in the chosen folder get no leading slash: "docs" stays "docs", and "a.txt"
  // inside it becomes "docs/a.txt".
  if (relative_.empty()) return std::string(name);
  return relative_ + "/" + std::string(name);
}

int ExportFolder::TryCreateFile(const std::string& name) const {
  // A refusal reports EINVAL rather than EEXIST, which sends CreateFile to the replaced name
  // instead of the "$" prefixes.
  if (refusal_ && refusal_(name)) {
    errno = EINVAL;
    return -1;
  }
  // O_EXCL: an existing file, folder or symbolic link of this name is a
  // clash, never something to open or follow.
  return ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

bool ExportFolder::TryCreateFolder(const std::string& name) const {
  if (refusal_ && refusal_(name)) {
    errno = EINVAL;
    return false;
  }
  return ::mkdirat(fd_.get(), name.c_str(), 0755) == 0;
}

std::optional<ExportFolder> ExportFolder::OpenChild(const std::string& name) const {
  const int fd = ::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return ExportFolder(UniqueFd(fd), RelativePathOf(name), refusal_);
}

UniqueFd ExportFolder::CreateWithPrefixes(std::string name, std::string* usedName) const {
  // The extension is measured before any prefix is added: ".txt" has none, but "$.txt" would count
  // four bytes. `name` itself grows unshortened, giving "$a.txt", then "$$a.txt", and only the
  // fitted copy is cut.
  const std::size_t extension = ExtensionBytes(name);
  for (int attempt = 0; attempt < kClashTries; ++attempt) {
    name = std::string(kClashPrefix) + name;
    const std::string fitted = FitNameLength(name, extension);
    const int fd = TryCreateFile(fitted);
    if (fd >= 0) {
      if (usedName) *usedName = fitted;
      return UniqueFd(fd);
    }
  }
  return UniqueFd();
}

UniqueFd ExportFolder::CreateFile(std::string_view requested, std::string* usedName) const {
  const std::string wanted = OutputName(requested);
  const std::string name = FitNameLength(wanted, ExtensionBytes(wanted));
  int fd = TryCreateFile(name);
  if (fd >= 0) {
    if (usedName) *usedName = name;
    return UniqueFd(fd);
  }
  // errno still belongs to the failed attempt above, so no call that may change it can go in
  // between. A clash keeps the characters and adds prefixes; any other failure tries the replaced
  // name, as when "a:b" is refused and "a$b" follows.
  if (errno == EEXIST) return CreateWithPrefixes(name, usedName);
  const std::string replaced = ReplaceForbiddenChars(name);
  fd = TryCreateFile(replaced);
  if (fd >= 0) {
    if (usedName) *usedName = replaced;
    return UniqueFd(fd);
  }
  // Two names that differ only in forbidden characters ("a:b", "a?b") meet
  // in one replaced name; the second takes a prefix instead of being lost.
  if (errno == EEXIST) return CreateWithPrefixes(replaced, usedName);
  return UniqueFd();
}

bool ExportFolder::CreateSymlink(std::string_view requested, const std::string& target, std::string* usedName) const {
  std::string name = OutputName(requested);
  const std::size_t extension = ExtensionBytes(name);
  // Attempt 0 is the plain name, so up to kClashTries + 1 names are tried.
  for (int attempt = 0; attempt <= kClashTries; ++attempt) {
    if (attempt > 0) name = std::string(kClashPrefix) + name;
    const std::string fitted = FitNameLength(name, extension);
    const bool refused = refusal_ && refusal_(fitted);
    if (!refused && ::symlinkat(target.c_str(), fd_.get(), fitted.c_str()) == 0) {
      if (usedName) *usedName = fitted;
      return true;
    }
    // A refused name never reaches symlinkat, so errno could still hold EEXIST from the round
    // before and keep the loop going. EINVAL ends it at once.
    if (refused) errno = EINVAL;
    if (errno != EEXIST) return false;
  }
  return false;
}

std::optional<ExportFolder> ExportFolder::CreateChildFolder(std::string_view requested, std::string* treeName,
                                                            std::string* usedName) const {
  std::string name = OutputName(requested);
  if (treeName) *treeName = name;
  const std::string fitted = FitNameLength(name, 0);
  if (TryCreateFolder(fitted)) {
    if (usedName) *usedName = fitted;
    return OpenChild(fitted);
  }
  // Other names would meet the same full or read-only output.
  if (errno == ENOSPC || errno == EDQUOT || errno == EROFS) return std::nullopt;
  name = ReplaceForbiddenChars(name);
  // The caller's tree name has the replacements but neither the "$" suffixes nor the shortening.
  if (treeName) *treeName = name;
  std::string candidate = name;
  for (int attempt = 0; attempt < kClashTries; ++attempt) {
    // The first retry already carries a suffix: "a:b" goes on as "a$b$", then "a$b$$". For a
    // 255-byte name the first retry keeps one tail byte, leaving at most 254 bytes before the "$".
    candidate += kFolderSuffix;
    // The suffixes that tell the folders apart survive a shortening.
    const std::string fittedCandidate = FitNameLength(candidate, (attempt + 1) * kFolderSuffix.size());
    if (TryCreateFolder(fittedCandidate)) {
      if (usedName) *usedName = fittedCandidate;
      return OpenChild(fittedCandidate);
    }
  }
  return std::nullopt;
}

std::optional<ExportFolder> ExportFolder::CreateFolderWithSuffix(std::string_view requested, std::string_view suffix,
                                                                 int tries, std::string* usedName) const {
  std::string candidate = OutputName(requested);
  // `tries` counts the retries only: with 2, "tempfile" is followed by "tempfile$" and
  // "tempfile$$". Any failure moves on to the next name, and none is shortened.
  for (int attempt = 0; attempt <= tries; ++attempt) {
    if (attempt > 0) candidate += suffix;
    if (TryCreateFolder(candidate)) {
      if (usedName) *usedName = candidate;
      return OpenChild(candidate);
    }
  }
  return std::nullopt;
}

std::optional<ExportFolder> ExportFolder::CreateFolderOrFallback(std::string_view requested,
                                                                 std::string_view fallbackSuffix,
                                                                 std::string* usedName) const {
  const std::string name = OutputName(requested);
  // The second name is tried after any failure of the first, not just a clash.
  for (const std::string& candidate : {name, name + std::string(fallbackSuffix)}) {
    if (TryCreateFolder(candidate)) {
      if (usedName) *usedName = candidate;
      return OpenChild(candidate);
    }
  }
  return std::nullopt;
}

}  // namespace ferrox
