#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "extfs/export_writer.h"
#include "extfs/inode_data.h"
#include "scans/stale_index.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;

std::uint32_t InodeOf(const std::string& name) {
  std::ifstream in(FixturePath("jnl-kernel-truth.txt"));
  std::string image, file;
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
  while (in >> image >> file >> inode >> size) {
    if (file == name) return inode;
  }
  return 0;
}

// A file of depth 1 removed by the kernel comes back from its own inode:
// the stale index names its freed leaf block, whose extents give the data
// (holes stay holes) and the size up to the last extent.
TEST(StaleIndex, KernelDeletedFileOfDepthOneComesBack) {
  if (!HaveFixture("jnl-kernel.img")) GTEST_SKIP() << "jnl-kernel.img needs root, a loop device and mount";
  auto volume = testing::OpenFixtureVolume("jnl-kernel.img");
  ASSERT_TRUE(volume);
  const std::uint32_t inode = InodeOf("sparse.bin");
  ASSERT_NE(inode, 0u);
  const auto raw = ReadRawInode(volume->fileSystem(), inode);
  ASSERT_TRUE(raw);
  const auto found = StaleIndexExtents(*volume, *raw);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->extents.size(), 10u);
  std::ifstream original(FixturePath("jnl-kernel-tree/docs/sparse.bin"), std::ios::binary);
  const std::string expected(std::istreambuf_iterator<char>(original), {});
  EXPECT_EQ(found->sizeEstimate, expected.size());
  testing::TempDir out;
  Exporter exporter(*volume);
  ASSERT_TRUE(exporter.WriteExtentFile("sparse.bin", testing::OpenFolder(out.path()), found->extents,
                                       found->sizeEstimate));
  std::ifstream written((out / "sparse.bin").string(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), expected);
}

// Files of depth 0 keep no index entry; a live file's tree is no stale one.
TEST(StaleIndex, NothingWithoutAStaleIndex) {
  if (!HaveFixture("jnl-kernel.img")) GTEST_SKIP() << "jnl-kernel.img needs root, a loop device and mount";
  auto volume = testing::OpenFixtureVolume("jnl-kernel.img");
  ASSERT_TRUE(volume);
  const auto small = ReadRawInode(volume->fileSystem(), InodeOf("numbers.txt"));
  ASSERT_TRUE(small);
  EXPECT_FALSE(StaleIndexExtents(*volume, *small));
  const auto journal = ReadRawInode(volume->fileSystem(), 8);
  ASSERT_TRUE(journal);
  EXPECT_FALSE(StaleIndexExtents(*volume, *journal));
}

}  // namespace
}  // namespace ferrox
