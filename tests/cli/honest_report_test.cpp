// The command line on a damaged image: what could be read is listed and
// exported, the unreadable blocks are said once on stderr, the rows they
// touch carry "incomplete":true, and the exit status is 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/cli/cli_run.h"

namespace ferrox {
namespace {

constexpr const char* kImage = "honest-damaged.img";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

testing::CliRun OnDamaged(const std::string& command) {
  const std::string image = testing::FixturePath(kImage);
  return testing::RunFerrox("--no-drives --image '" + image + "' " + command);
}

std::string Volume() { return "'" + testing::FixturePath(kImage) + "'"; }

TEST(CliReadFailures, ListingMarksWhatCouldNotBeRead) {
  if (!testing::HaveFixture(kImage)) GTEST_SKIP() << "fixture not built";
  const auto run = OnDamaged("--json ls " + Volume() + " / -r");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: 2个块无法读取，目录树不完整\n");
  std::vector<std::string> incomplete;
  bool soundListed = false;
  for (const auto& line : Lines(run.out)) {
    if (line.find("\"incomplete\":true") != std::string::npos) {
      incomplete.push_back(line.substr(0, line.find(',')));
    }
    soundListed |= line.find("\"path\":\"/whole/sound.txt\"") != std::string::npos;
  }
  EXPECT_TRUE(soundListed);
  std::sort(incomplete.begin(), incomplete.end());
  EXPECT_EQ(incomplete, (std::vector<std::string>{"{\"path\":\"/frag/tree.bin\"", "{\"path\":\"/lost-dir\""}));
}

TEST(CliReadFailures, StatisticsSayHowManyBlocksWereLost) {
  if (!testing::HaveFixture(kImage)) GTEST_SKIP() << "fixture not built";
  const auto lost = OnDamaged("stat " + Volume() + " /lost-dir");
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.out.find("（2个块无法读取）"), std::string::npos) << lost.out;
  const auto whole = OnDamaged("stat " + Volume() + " /whole");
  EXPECT_EQ(whole.out.find("无法读取"), std::string::npos) << whole.out;
}

// The export writes what can be read; the file whose map is lost and the
// folder whose entries are lost count as failed, not as written.
TEST(CliReadFailures, ExportCountsUnreadableDataAsFailed) {
  if (!testing::HaveFixture(kImage)) GTEST_SKIP() << "fixture not built";
  testing::TempDir out;
  const auto run = OnDamaged("--json recover " + Volume() + " / --out '" + out.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  const auto lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "{\"files\":1,\"bytes\":13,\"failed\":2}");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "{\"written\":\"frag/tree.bin\",\"size\":135168,\"incomplete\":true}"),
            lines.end());
  EXPECT_NE(run.err.find("error: 1个块无法读取，2个文件或文件夹未能完整导出\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("lost-dir incomplete: "), std::string::npos) << run.err;
  // Its map lost, the file holds zeros at its size: what the row says.
  const auto bytes = FileText((out / "frag/tree.bin").string());
  EXPECT_EQ(bytes.size(), 135168u);
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; }));
  EXPECT_EQ(FileText((out / "whole/sound.txt").string()), "a sound file\n");
}

// The indexed directory whose four extents end at the volume's last block,
// on an ext4 without a journal (named EXT2, its tables still packed by
// flex_bg): the bare image path lists all of its 8,192 entries, whole.
TEST(CliReadFailures, FragmentedDirectoryListsWhole) {
  constexpr const char* kHtree = "honest-htree.img";
  if (!testing::HaveFixture(kHtree)) GTEST_SKIP() << "fixture not built";
  const std::string image = "'" + testing::FixturePath(kHtree) + "'";
  const auto run = testing::RunFerrox("--no-drives --image " + image + " ls " + image + " / -r");
  EXPECT_EQ(run.status, 0) << run.err;
  std::size_t entries = 0;
  for (const auto& line : Lines(run.out)) entries += line.rfind("/big/", 0) == 0 ? 1 : 0;
  EXPECT_EQ(entries, 8192u);
}

}  // namespace
}  // namespace ferrox
