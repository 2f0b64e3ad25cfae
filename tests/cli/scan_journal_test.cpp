#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;
using testing::RunFerrox;

TEST(ScanJournalCli, ListsTheJournalFindsWithTheirFolderPaths) {
  if (!HaveFixture("jnl-ext4-16.img")) GTEST_SKIP() << "jnl-ext4-16.img could not be built here";
  const std::string image = FixturePath("jnl-ext4-16.img");
  const auto run = RunFerrox("--no-drives --quiet --json --image '" + image + "' scan journal '" + image + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string name : {"note.txt", "numbers.txt", "random.bin", "link"}) {
    EXPECT_NE(run.out.find("\"path\":\"/JournalRoot/" + name + "\""), std::string::npos) << name << run.out;
    EXPECT_NE(run.out.find("\"original_path\":\"/docs/" + name + "\""), std::string::npos) << name;
  }
  EXPECT_NE(run.err.find("journal: 4 files found"), std::string::npos) << run.err;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// recover --scan journal --original-paths writes the finds under the
// folders recovered for them, byte-exact.
TEST(ScanJournalCli, RecoverWritesFindsUnderTheirFolders) {
  if (!HaveFixture("jnl-ext3-1k.img")) GTEST_SKIP() << "jnl-ext3-1k.img could not be built here";
  const std::string image = FixturePath("jnl-ext3-1k.img");
  testing::TempDir out;
  const auto run = RunFerrox("--no-drives --quiet --image '" + image + "' recover '" + image +
                             "' /JournalRoot --scan journal --original-paths --out '" + out.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string name : {"note.txt", "numbers.txt", "random.bin"}) {
    EXPECT_EQ(ReadAll((out / ("docs/" + name)).string()), ReadAll(FixturePath("jnl-tree/docs/" + name))) << name;
  }
  EXPECT_EQ(ReadAll((out / "docs/link").string()), "note.txt");
  // Without the option a find is written where it is named.
  testing::TempDir flat;
  const auto plain = RunFerrox("--no-drives --quiet --image '" + image + "' recover '" + image +
                               "' /JournalRoot/note.txt --scan journal --out '" + flat.path().string() + "'");
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(ReadAll((flat / "note.txt").string()), ReadAll(FixturePath("jnl-tree/docs/note.txt")));
}

TEST(ScanJournalCli, TextRowsAndUnknownKinds) {
  if (!HaveFixture("jnl-zeroed.img")) GTEST_SKIP() << "jnl-zeroed.img could not be built here";
  const std::string image = FixturePath("jnl-zeroed.img");
  // A zeroed journal superblock: an empty root, said on stderr.
  const auto empty = RunFerrox("--no-drives --quiet --image '" + image + "' scan journal '" + image + "'");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  EXPECT_NE(empty.err.find("not valid"), std::string::npos) << empty.err;
  const auto unknown = RunFerrox("--no-drives --quiet --image '" + image + "' scan nonsense '" + image + "'");
  EXPECT_EQ(unknown.status, 2);
}

}  // namespace
}  // namespace ferrox
