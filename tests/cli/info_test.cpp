/*
 * Runs the `info` command through RunFerrox and checks its exit status, stdout and stderr for a
 * whole image, a partition named as IMAGE,PARTITION, and names that match nothing. Each run loads
 * its image with --image and passes --no-drives; the node argument then repeats the same path.
 * Expected rows are compared as exact text, so changing a label, tab or row order breaks these
 * tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::RunFerrox;

TEST(CliInfo, RowsOfAnImage) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img was not built";
  const auto image = testing::FixturePath("mbr-ext4.img");
  const auto text = RunFerrox("--no-drives --image " + image + " info " + image);
  EXPECT_EQ(text.status, 0) << text.err;
  // Sizes count 512-byte sectors in binary megabytes: 131072 * 512 = 67108864 bytes, which is 64.0
  // MB.
  EXPECT_EQ(text.out, "驱动类型\t系统文件\n名称\t" + image + "\n系统对象\t" + image + "\n大小\t64.0 MB (131072 sec)\n");

  // JSON gives one object per row, in the same order, adding an English key beside the displayed
  // name.
  const auto json = RunFerrox("--no-drives --image " + image + " --json info " + image);
  EXPECT_EQ(json.out, "{\"key\":\"drive_type\",\"name\":\"驱动类型\",\"value\":\"系统文件\"}\n"
                      "{\"key\":\"name\",\"name\":\"名称\",\"value\":\"" + image + "\"}\n"
                      "{\"key\":\"system_object\",\"name\":\"系统对象\",\"value\":\"" + image + "\"}\n"
                      "{\"key\":\"size\",\"name\":\"大小\",\"value\":\"64.0 MB (131072 sec)\"}\n");
}

TEST(CliInfo, RowsOfAnImagePartition) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img was not built";
  const auto image = testing::FixturePath("mbr-ext4.img");
  // Stops here if the partition is not listed under this name, so a failure below concerns `info`
  // itself.
  ASSERT_NE(RunFerrox("--no-drives --image " + image + " devices").out.find("\n  Partition0\t"), std::string::npos);
  const auto run = RunFerrox("--no-drives --image " + image + " info " + image + ",Partition0");
  EXPECT_EQ(run.status, 0) << run.err;
  // The name row holds the bare partition name, while the system object row still gives the image
  // path.
  EXPECT_EQ(run.out, "驱动类型\t分区\n名称\tPartition0\n系统对象\t" + image + "\n大小\t49.0 MB (100352 sec)\n");
}

// A comma also separates image from partition, so a path containing one must still resolve as a
// whole image.
TEST(CliInfo, NamesMayContainCommas) {
  testing::TempDir dir;
  const auto image = (dir / "a,b.img").string();
  // A 1 MiB file of zeros is enough, since only the size row is checked: 1048576 / 512 = 2048
  // sectors.
  ASSERT_EQ(testing::RunCommand("truncate -s 1M '" + image + "'"), 0);
  const auto run = RunFerrox("--no-drives --image '" + image + "' info '" + image + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("大小\t1.0 MB (2048 sec)\n"), std::string::npos) << run.out;
}

TEST(CliInfo, UnknownNodeFails) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img was not built";
  const auto image = testing::FixturePath("mbr-ext4.img");
  // The last two cases leave the part after the comma empty, which must not fall back to the whole
  // image.
  for (const std::string& node : std::vector<std::string>{"nothing", image + ",Partition7", "LVM", ",", image + ","}) {
    const auto run = RunFerrox("--no-drives --image " + image + " info '" + node + "'");
    EXPECT_EQ(run.status, 1) << node;
    EXPECT_EQ(run.out, "") << node;
    EXPECT_NE(run.err.find(node), std::string::npos) << run.err;
  }
  // Leaving out the node gives status 2, distinct from the 1 for a node that is not found.
  EXPECT_EQ(RunFerrox("--no-drives info").status, 2);
}

}  // namespace
}  // namespace ferrox
