#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::RunFerrox;

// A partition whose label is "2" shows the same column-1 text as a logical
// volume's code; it is still a partition, with its information rows.
TEST(CliLabelKind, APartitionLabelledTwoIsAPartition) {
  if (!testing::HaveFixture("ext4-label-2.img")) GTEST_SKIP() << "fixture ext4-label-2.img was not built";
  const auto image = testing::FixturePath("ext4-label-2.img");
  const auto json = RunFerrox("--no-drives --image " + image + " --json devices");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"depth\":1,\"columns\":[\"Partition0\",\"2\",\"EXT4\",\"0 sectors\",\"0.0 GB\"],"
                          "\"kind\":\"partition\",\"size_bytes\":33554432,\"start_sector\":0}\n"),
            std::string::npos)
      << json.out;

  const auto info = RunFerrox("--no-drives --image " + image + " info " + image + ",Partition0");
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out, "驱动类型\t分区\n名称\tPartition0\n系统对象\t" + image + "\n大小\t32.0 MB (65536 sec)\n");
}

}  // namespace
}  // namespace ferrox
