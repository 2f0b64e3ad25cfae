// Our walk and The Sleuth Kit's mmls must agree on where the partitions of
// every tool-made table lie.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/volumes/walk_test_util.h"

namespace ferrox {
namespace {

// start sector -> length of every partition row of mmls (table sectors,
// extended containers and unallocated gaps left out).
std::multimap<std::uint64_t, std::uint64_t> MmlsPartitions(const std::string& image) {
  std::string output;
  std::multimap<std::uint64_t, std::uint64_t> rows;
  if (testing::RunCommand("mmls '" + image + "' 2>/dev/null", &output) != 0) return rows;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string index, slot;
    std::uint64_t start = 0, end = 0, length = 0;
    if (!(fields >> index >> slot >> start >> end >> length)) continue;
    if (slot == "Meta" || slot.find('-') != std::string::npos) continue;
    rows.emplace(start, length);
  }
  return rows;
}

TEST(MmlsAgreement, StartsAndLengths) {
  if (testing::RunCommand("command -v mmls >/dev/null") != 0) GTEST_SKIP() << "mmls is not installed";
  for (const char* image : {"mbr-ext4.img", "mbr-chain.img", "mbr-mixed.img", "gpt-data.img", "mac-hfs.img"}) {
    SCOPED_TRACE(image);
    ASSERT_TRUE(testing::HaveFixture(image));
    const std::string path = testing::FixturePath(image);
    const auto rows = MmlsPartitions(path);
    ASSERT_FALSE(rows.empty());
    SourceLists lists;
    const DiskSource source = testing::WalkImage(lists, path);
    ASSERT_FALSE(source.partitions.empty());
    const bool gpt = std::string(image).starts_with("gpt");
    for (const auto& record : source.partitions) {
      SCOPED_TRACE(record.name);
      const auto row = rows.find(record.startSector);
      ASSERT_NE(row, rows.end()) << "no mmls partition at " << record.startSector;
      if (gpt && record.typeByte == 0x83) {
        // Sized by its superblock, which may be smaller than the entry.
        EXPECT_LE(record.sectorCount, row->second);
      } else {
        EXPECT_EQ(record.sectorCount, row->second);
      }
    }
  }
}

}  // namespace
}  // namespace ferrox
