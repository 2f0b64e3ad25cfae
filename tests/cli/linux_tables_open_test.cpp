// The command line opens what the tree shows as EXT on Linux-typed tables,
// by DISK,PARTITION, and lists the same paths as fls.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/cli/cli_run.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::FixturePath;

std::set<std::string> FlsPaths(const std::string& image, std::uint64_t startSector) {
  std::string output;
  std::set<std::string> paths;
  if (testing::RunCommand("fls -r -p -o " + std::to_string(startSector) + " '" + image + "' 2>/dev/null", &output) !=
      0) {
    return paths;
  }
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.starts_with("V/V")) continue;  // the orphan-files folder is fls's own
    paths.insert("/" + line.substr(tab + 1));
  }
  return paths;
}

std::set<std::string> ListedPaths(const std::string& listing) {
  std::set<std::string> paths;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) paths.insert(line.substr(0, line.find('\t')));
  return paths;
}

TEST(CliLinuxTables, PartitionsOfLinuxTypesOpenByName) {
  if (testing::RunCommand("command -v fls >/dev/null") != 0) GTEST_SKIP() << "fls is not installed";
  struct Case {
    const char* image;
    const char* partition;
    std::uint64_t start;
  };
  const Case cases[] = {
      {"mbr-linux-types.img", "Partition0", 2048},   // ext4 in 0x8E
      {"mbr-linux-types.img", "Partition1", 22528},  // ext2 in 0x88
      {"mbr-linux-types.img", "Partition2", 45056},  // ext3 behind 0x85
      {"mbr-linux-types.img", "Partition3", 67584},  // ext4 in 0x8E deep in the chain
      {"gpt-linux.img", "rootPartition0", 2048},     // ext4 in an 8300 entry
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.image) + "," + c.partition);
    if (!testing::HaveFixture(c.image)) GTEST_SKIP() << "no " << c.image;
    const std::string image = FixturePath(c.image);
    const auto run = testing::RunFerrox("--no-drives --image '" + image + "' ls '" + image + "," + c.partition + "' / -r");
    ASSERT_EQ(run.status, 0) << run.err;
    const auto expected = FlsPaths(image, c.start);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ListedPaths(run.out), expected);
  }
}

// A bare image path names the image's only EXT file system; a physical
// volume is none, so an image holding only one names nothing.
TEST(CliLinuxTables, BareImagePathSkipsPhysicalVolumes) {
  struct Case {
    const char* image;
    bool opens;
  };
  const Case cases[] = {{"lvm-mbr.img", false}, {"mbr-ext4.img", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image);
    if (!testing::HaveFixture(c.image)) GTEST_SKIP() << "no " << c.image;
    const std::string image = FixturePath(c.image);
    const auto run = testing::RunFerrox("--no-drives --image '" + image + "' ls '" + image + "' /");
    if (c.opens) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("readme.txt\t"), std::string::npos);
    } else {
      EXPECT_NE(run.status, 0);
      // A physical volume is no file system: the image holds none.
      EXPECT_NE(run.err.find("holds no EXT file system"), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

}  // namespace
}  // namespace ferrox
