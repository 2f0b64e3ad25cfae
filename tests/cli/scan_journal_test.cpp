#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

// A copy of jnl-ext3-1k.img cut short at 1,200 KiB: the journal's last
// blocks (1,200 on) lie past the end and cannot be read. The transactions
// before them still give their finds; the count of what could not be read
// ends the scan's text and JSON, and the exit status is 1.
TEST(ScanJournalCli, UnreadableLogBlocksAreCountedAndFail) {
  if (!HaveFixture("jnl-ext3-1k.img")) GTEST_SKIP() << "jnl-ext3-1k.img could not be built here";
  constexpr std::uint64_t kCutBlock = 1200;  // 1 KiB blocks
  testing::TempDir dir;
  const std::string image = (dir / "cut.img").string();
  std::filesystem::copy_file(FixturePath("jnl-ext3-1k.img"), image);
  std::filesystem::resize_file(image, kCutBlock * 1024);
  // The log blocks past the cut, by debugfs's map of the journal inode.
  std::string commands;
  // Journal block 0 is the superblock, which the log walk does not count.
  for (int j = 1; j < 1024; ++j) commands += "bmap <8> " + std::to_string(j) + "\n";
  {
    std::ofstream file((dir / "bmap.txt").string());
    file << commands;
  }
  std::string mapped;
  testing::RunCommand(
      "debugfs -f '" + (dir / "bmap.txt").string() + "' '" + FixturePath("jnl-ext3-1k.img") + "' 2>/dev/null", &mapped);
  std::uint64_t pastCut = 0;
  std::istringstream lines(mapped);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoull(line) >= kCutBlock) ++pastCut;
  }
  ASSERT_GT(pastCut, 0u);
  const std::string count = std::to_string(pastCut);

  const auto run = RunFerrox("--no-drives --quiet --json --image '" + image + "' scan journal '" + image + "'");
  EXPECT_EQ(run.status, 1) << run.err;
  for (const std::string name : {"note.txt", "numbers.txt", "random.bin", "link"}) {
    EXPECT_NE(run.out.find("\"path\":\"/JournalRoot/" + name + "\""), std::string::npos) << name << run.out;
  }
  ASSERT_FALSE(run.out.empty());
  const std::string last = run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1);
  EXPECT_EQ(last, "{\"summary\":{\"unreadable\":" + count + "}}\n");
  EXPECT_NE(run.err.find("journal: 4 files found in 45 logged blocks of 2 transactions; " + count +
                         " blocks could not be read"),
            std::string::npos)
      << run.err;

  const auto text = RunFerrox("--no-drives --quiet --image '" + image + "' scan journal '" + image + "'");
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.err.find("ferrox: " + count + " blocks could not be read"), std::string::npos) << text.err;
  EXPECT_EQ(text.out.find("summary"), std::string::npos);

  testing::TempDir out;
  const auto recover = RunFerrox("--no-drives --quiet --image '" + image + "' recover '" + image +
                                 "' /JournalRoot --scan journal --out '" + out.path().string() + "'");
  EXPECT_EQ(recover.status, 1) << recover.err;
  EXPECT_NE(recover.err.find("ferrox: " + count + " blocks could not be read"), std::string::npos) << recover.err;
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
