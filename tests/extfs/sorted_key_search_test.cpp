#include "extfs/sorted_key_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "extfs/inode_map.h"

namespace ferrox {
namespace {

// Every key from below the smallest to above the largest, and the ends of
// the range, give std::lower_bound's index.
void ExpectSameAsLowerBound(const std::vector<std::uint32_t>& keys) {
  std::vector<std::uint32_t> probes{0, 1, UINT32_MAX, UINT32_MAX - 1};
  for (const std::uint32_t k : keys) {
    probes.push_back(k);
    if (k > 0) probes.push_back(k - 1);
    if (k < UINT32_MAX) probes.push_back(k + 1);
  }
  for (const std::uint32_t probe : probes) {
    const auto expected = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), probe) - keys.begin());
    ASSERT_EQ(SortedKeyLowerBound(keys, probe), expected) << "probe " << probe << " of " << keys.size() << " keys";
  }
}

TEST(SortedKeySearch, MatchesLowerBoundOnEveryShapeOfKeys) {
  std::mt19937 rng(7);
  std::vector<std::vector<std::uint32_t>> tables{
      {},
      {5},
      {0, UINT32_MAX},
      {0, 3, 4, 7},                       // the scan roots alone
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},  // dense
  };
  // Dense inode numbers with the scan roots in front, and a table that is
  // dense at both ends with a wide gap (groups never used in between).
  std::vector<std::uint32_t> dense{0, 3, 4, 7};
  for (std::uint32_t n = 11; n < 5000; ++n) dense.push_back(n);
  tables.push_back(dense);
  std::vector<std::uint32_t> gapped;
  for (std::uint32_t n = 1; n < 2000; ++n) gapped.push_back(n);
  for (std::uint32_t n = 3000000; n < 3002000; ++n) gapped.push_back(n);
  tables.push_back(gapped);
  // Clustered near the top and random with repeats removed.
  std::vector<std::uint32_t> skewed{1};
  for (std::uint32_t n = 0; n < 3000; ++n) skewed.push_back(UINT32_MAX - 5000 + n);
  tables.push_back(skewed);
  for (const std::size_t count : {2u, 17u, 1000u, 20000u}) {
    std::vector<std::uint32_t> random;
    for (std::size_t i = 0; i < count; ++i) random.push_back(static_cast<std::uint32_t>(rng()));
    std::sort(random.begin(), random.end());
    random.erase(std::unique(random.begin(), random.end()), random.end());
    tables.push_back(random);
  }
  for (const auto& keys : tables) ExpectSameAsLowerBound(keys);
}

TEST(SortedKeySearch, InodeMapFindsEveryKeyInsertedOutOfOrder) {
  InodeMap map;
  std::vector<std::uint32_t> keys;
  for (std::uint32_t n = 11; n < 3000; n += 3) keys.push_back(n);
  for (const std::uint32_t root : {7u, 0u, 4u, 3u, 100000u}) keys.push_back(root);
  std::vector<std::uint32_t> slots;
  for (const std::uint32_t key : keys) {
    FileNode node;
    node.inodeNumber = key;
    slots.push_back(map.Insert(key, node));
  }
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(map.Find(keys[i]), slots[i]) << keys[i];
  for (const std::uint32_t absent : {1u, 2u, 12u, 2998u, 99999u, 100001u}) EXPECT_EQ(map.Find(absent), kNoSlot);
  EXPECT_TRUE(std::is_sorted(map.keys().begin(), map.keys().end()));
}

}  // namespace
}  // namespace ferrox
