#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ferrox {

// An owned file descriptor, closed at destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor; false when close reported an error (data of a
  // file may not have reached the disk).
  bool Reset();

 private:
  int fd_ = -1;
};

// Names the target file system refuses although they are valid on Linux
// (a FAT or NTFS target refuses ':'); empty: only the kernel decides. Tests
// use it to play such a target.
using NameRefusal = std::function<bool(std::string_view name)>;

// A folder that export writes into. Everything is created relative to its
// descriptor, never by a path text, and with O_NOFOLLOW / O_EXCL, so no
// name from disk and no symbolic link already in the output tree can lead
// the export out of the folder the user chose.
class ExportFolder {
 public:
  // Opens the folder the user chose.
  static std::optional<ExportFolder> Open(const std::string& path);

  int fd() const { return fd_.get(); }
  // Path below the chosen folder ("" for the chosen folder itself).
  const std::string& relativePath() const { return relative_; }
  std::string RelativePathOf(std::string_view name) const;

  // --- creation rules ---

  // The output file of a writer: `name` made safe (OutputName); when a file
  // of that name exists, up to 10 names with one more "$" in front each
  // time; when the name is refused, the nine forbidden characters replaced
  // by "$" (and the same clash rule on that name). `usedName` receives the
  // name created.
  UniqueFd CreateFile(std::string_view name, std::string* usedName) const;

  // A symbolic link holding `target`, by the same name and clash rules as
  // CreateFile; false (errno set) when none could be made.
  bool CreateSymlink(std::string_view name, const std::string& target, std::string* usedName) const;

  // A child folder of a directory export: `name` (made safe) as it is;
  // when that fails, the forbidden characters replaced and then up to 10
  // tries with one more "$" after it each time (x$, x$$, ...). `treeName`
  // receives the name with the replacements, `usedName` the name created.
  std::optional<ExportFolder> CreateChildFolder(std::string_view name, std::string* treeName,
                                                std::string* usedName) const;

  // `name`, then `name` + suffix, + suffix twice, ... for `tries` tries in
  // all after the first (the single-node folder "tempfile", "tempfile$").
  std::optional<ExportFolder> CreateFolderWithSuffix(std::string_view name, std::string_view suffix, int tries,
                                                     std::string* usedName) const;
  // `name`, then `name` + `fallbackSuffix` once (inode-range extraction).
  std::optional<ExportFolder> CreateFolderOrFallback(std::string_view name, std::string_view fallbackSuffix,
                                                     std::string* usedName) const;

  void set_name_refusal(NameRefusal refusal) { refusal_ = std::move(refusal); }

 private:
  ExportFolder(UniqueFd fd, std::string relative, NameRefusal refusal)
      : fd_(std::move(fd)), relative_(std::move(relative)), refusal_(std::move(refusal)) {}

  // One attempt; -1 with errno set on failure.
  int TryCreateFile(const std::string& name) const;
  bool TryCreateFolder(const std::string& name) const;
  std::optional<ExportFolder> OpenChild(const std::string& name) const;
  UniqueFd CreateWithPrefixes(std::string name, std::string* usedName) const;

  UniqueFd fd_;
  std::string relative_;
  NameRefusal refusal_;
};

}  // namespace ferrox
