// An export gives each file and folder the permission bits and times of
// its inode, as they were in the tree the image was made from (`stat` of
// that tree, and `debugfs stat` of the image for access times, which
// reading the tree to build the image may have moved); --no-times leaves
// them to the target; --symlinks writes links as links; --exact-names
// keeps spaces.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/cli/cli_run.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::FixturePath;
using testing::HaveFixture;
using testing::RunFerrox;

struct Stat {
  unsigned mode = 0;
  long long mtime = 0;
  long long atime = 0;
};

Stat StatOf(const fs::path& path) {
  struct stat info {};
  Stat result;
  if (::lstat(path.c_str(), &info) != 0) return result;
  result.mode = info.st_mode & 07777;
  result.mtime = info.st_mtim.tv_sec;
  result.atime = info.st_atim.tv_sec;
  return result;
}

// The access time debugfs reads from the image for PATH.
long long DebugfsAtime(const std::string& image, const std::string& path) {
  std::string out;
  testing::RunCommand("debugfs -R 'stat \"" + path + "\"' '" + image +
                          "' 2>/dev/null | sed -n 's/^ *atime: 0x\\([0-9a-f]*\\).*/\\1/p'",
                      &out);
  return out.empty() ? -1 : std::stoll(out, nullptr, 16);
}

std::string Recover(const std::string& image, const fs::path& out, const std::string& options) {
  const auto run = RunFerrox("--no-drives --image '" + image + "' recover '" + image + "' /modes --out '" +
                             out.string() + "' " + options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

TEST(CliExportFidelity, ModesAndTimesOfTheSourceTree) {
  if (!HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = FixturePath("cli-names.img");
  const fs::path tree = FixturePath("cli-names.tree");
  testing::TempDir out;
  Recover(image, out.path(), "");
  // The written names (a space becomes "_") against the tree's.
  const std::pair<const char*, const char*> entries[] = {
      {"modes/run.sh", "modes/run.sh"},
      {"modes/secret", "modes/secret"},
      {"modes/sub", "modes/sub"},
      {"modes/sub/inner", "modes/sub/inner"},
      {"modes/two_words.txt", "modes/two words.txt"},
  };
  for (const auto& [written, source] : entries) {
    SCOPED_TRACE(written);
    const Stat got = StatOf(out / written);
    const Stat want = StatOf(tree / source);
    EXPECT_EQ(got.mode, want.mode);
    EXPECT_EQ(got.mtime, want.mtime);
    EXPECT_EQ(got.atime, DebugfsAtime(image, std::string("/") + source));
  }
  // A link written as a file holding its target still gets its times.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "modes/run-link")));
  EXPECT_EQ(StatOf(out / "modes/run-link").mtime, StatOf(tree / "modes/run.sh").mtime);
}

// The owner and the set-id bits come back only with --owner, and only for
// root; without it the files are the rescuer's and lose the set-id bit.
TEST(CliExportFidelity, OwnerAndSetIdBitsOnlyWithOwner) {
  if (!HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = FixturePath("cli-names.img");
  testing::TempDir plain;
  Recover(image, plain.path(), "");
  struct stat info {};
  ASSERT_EQ(::stat((plain / "modes/run.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  EXPECT_EQ(info.st_uid, ::geteuid());
  if (::geteuid() != 0) GTEST_SKIP() << "restoring an owner needs root";
  testing::TempDir owned;
  Recover(image, owned.path(), "--owner");
  ASSERT_EQ(::stat((owned / "modes/run.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 04750u);
  EXPECT_EQ(info.st_uid, 1234u);
  EXPECT_EQ(info.st_gid, 5678u);
}

TEST(CliExportFidelity, NoTimesLeavesThemToTheTarget) {
  if (!HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = FixturePath("cli-names.img");
  const fs::path tree = FixturePath("cli-names.tree");
  testing::TempDir out;
  Recover(image, out.path(), "--no-times");
  for (const char* path : {"modes/run.sh", "modes/secret", "modes/sub"}) {
    SCOPED_TRACE(path);
    EXPECT_NE(StatOf(out / path).mtime, StatOf(tree / path).mtime);
  }
  EXPECT_NE(StatOf(out / "modes/secret").mode, 0600u);
}

TEST(CliExportFidelity, SymlinksAndExactNamesOnRequest) {
  if (!HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = FixturePath("cli-names.img");
  testing::TempDir out;
  const std::string rows = Recover(image, out.path(), "--symlinks --exact-names");
  EXPECT_TRUE(fs::is_symlink(out / "modes/run-link"));
  EXPECT_EQ(fs::read_symlink(out / "modes/run-link"), "run.sh");
  EXPECT_NE(rows.find("modes/run-link\t6\n"), std::string::npos) << rows;
  EXPECT_TRUE(fs::exists(out / "modes/two words.txt"));
  EXPECT_FALSE(fs::exists(out / "modes/two_words.txt"));
  EXPECT_NE(rows.find("files 5, bytes 45, failed 0\n"), std::string::npos) << rows;
}

}  // namespace
}  // namespace ferrox
