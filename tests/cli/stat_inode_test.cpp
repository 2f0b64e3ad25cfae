// `stat` shows the inode below the statistics text the way debugfs's stat
// does: the same Inode, Links and time lines (with the zone added), and
// the same extent or block list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"

namespace ferrox {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool Holds(const std::vector<std::string>& lines, const std::string& wanted) {
  for (const auto& line : lines) {
    if (line == wanted) return true;
  }
  return false;
}

struct StatCase {
  const char* image;
  const char* path;
};

TEST(CliStat, InodeLinesAgreeWithDebugfs) {
  // Both read the times in UTC, whatever this machine's zone.
  ::setenv("TZ", "UTC", 1);
  const StatCase cases[] = {
      {"cli-names.img", "/modes/run.sh"},       // extents, a large inode with crtime
      {"cli-names.img", "/modes/sub"},          // a folder
      {"ext2-1k.img", "/docs/numbers.txt"},     // a block map with an indirect block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.image) + c.path);
    if (!testing::HaveFixture(c.image)) GTEST_SKIP() << c.image;
    const std::string image = testing::FixturePath(c.image);
    const auto run = testing::RunFerrox("--no-drives --image '" + image + "' stat '" + image + "' " + c.path);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string peer;
    testing::RunCommand("TZ=UTC debugfs -R 'stat " + std::string(c.path) + "' '" + image + "' 2>/dev/null", &peer);
    const auto ours = Lines(run.out);
    const auto theirs = Lines(peer);
    ASSERT_GE(ours.size(), 8u) << run.out;
    EXPECT_EQ(ours[1], theirs.at(0));
    std::size_t times = 0;
    for (std::size_t i = 2; i < ours.size(); ++i) {
      std::string line = ours[i];
      const bool isTime = line.find("time: 0x") != std::string::npos;
      if (isTime) {
        // The zone is ours; the rest is debugfs's line (the test's images
        // are read in UTC).
        ASSERT_GE(line.size(), 6u);
        line.erase(line.size() - 6);
        ++times;
      }
      if (isTime || line.rfind("Links:", 0) == 0 || line == "EXTENTS:" || line == "BLOCKS:" ||
          line.rfind("(", 0) == 0) {
        EXPECT_TRUE(Holds(theirs, line)) << line << "\n" << peer;
      }
    }
    EXPECT_GE(times, 3u);
  }
}

TEST(CliStat, JsonCarriesTheInode) {
  if (!testing::HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = testing::FixturePath("cli-names.img");
  const auto run = testing::RunFerrox("--no-drives --json --image '" + image + "' stat '" + image + "' /modes/secret");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(",\"inode\":{\"number\":"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"type\":\"regular\",\"mode\":\"0600\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"mtime\":{\"seconds\":1323785716,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"extents\":[{\"logical\":0,"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace ferrox
