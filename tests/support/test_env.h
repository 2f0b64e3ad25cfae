#pragma once

#include <filesystem>
#include <string>

namespace ferrox::testing {

// Path of a fixture image built by tests/fixtures (in the build tree).
std::string FixturePath(const std::string& name);

// True when the fixture exists; tests that need a tool-made image skip
// (GTEST_SKIP) with a reason when it could not be built here.
bool HaveFixture(const std::string& name);

// A fresh directory under the build tree's temporary area, removed at
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A test-case name made from a fixture's file name: the extension dropped,
// every character but letters and digits made "_" ("ext2-1k.img" gives
// "ext2_1k"), as parameterised suites need.
std::string CaseNameOf(std::string fixture);

// Runs a shell command; returns its exit status and fills `output` with
// its standard output.
int RunCommand(const std::string& command, std::string* output = nullptr);

}  // namespace ferrox::testing
