// `ferrox ls -r`, `recover` and `freespace` on the placement fixtures
// (flex_bg without a journal, META_BG, one group, 8 and 16 KiB blocks, a
// flex_bg ext4 in a logical volume of two segments): every entry, every
// file, the free block count dumpe2fs gives.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/cli/cli_run.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::FixturePath;
using testing::HaveFixture;
using testing::RunFerrox;

struct CliPlacementCase {
  const char* name;
  // Images to load and the VOLUME argument; empty volume: the first image.
  std::vector<std::string> images;
  std::string volume;
  const char* list;  // the source listing
  const char* tree;  // the source tree
};

void PrintTo(const CliPlacementCase& c, std::ostream* out) { *out << c.name; }

const CliPlacementCase kCases[] = {
    {"flex", {"placement-flex.img"}, "", "placement-flex.list", "placement-tree-wide"},
    {"onegroup4k", {"placement-onegroup4k.img"}, "", "placement-onegroup4k.list", "placement-tree-many"},
    {"onegroup1k", {"placement-onegroup1k.img"}, "", "placement-onegroup1k.list", "placement-tree-many"},
    {"metabg", {"placement-metabg.img"}, "", "placement-metabg.list", "placement-tree-many"},
    {"metabg64", {"placement-metabg64.img"}, "", "placement-metabg64.list", "placement-tree-many"},
    {"b8k", {"placement-8k.img"}, "", "placement-8k.list", "placement-tree-many"},
    {"b16k", {"placement-16k.img"}, "", "placement-16k.list", "placement-tree-many"},
    {"b8k_one", {"placement-8k-one.img"}, "", "placement-8k-one.list", "placement-tree-many"},
    {"b16k_one", {"placement-16k-one.img"}, "", "placement-16k-one.list", "placement-tree-many"},
    {"lvm", {"placement-lvm-a.img", "placement-lvm-b.img"}, ",lvflex", "placement-lvm-fs.list", "placement-tree-wide"},
};

class CliPlacement : public ::testing::TestWithParam<CliPlacementCase> {
 protected:
  void SetUp() override {
    const CliPlacementCase& c = GetParam();
    for (const auto& image : c.images) {
      if (!HaveFixture(image)) GTEST_SKIP() << image << " not built (no loop device for the logical volume)";
      prefix += "--image '" + FixturePath(image) + "' ";
    }
    const std::string first = FixturePath(c.images.front());
    volume = c.volume.empty() ? first : first + c.volume;
    prefix = "--no-drives " + prefix;
  }
  std::string prefix;
  std::string volume;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

// Every path of the source tree (hard links under each name) is listed
// with its kind and size, and nothing else but lost+found.
TEST_P(CliPlacement, LsListsEveryEntry) {
  const CliPlacementCase& c = GetParam();
  const auto run = RunFerrox(prefix + "ls '" + volume + "' / -r");
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    auto fields = Fields(line);
    ASSERT_EQ(fields.size(), 5u) << line;
    rows[fields[0]] = fields;
  }
  std::ifstream source(FixturePath(c.list));
  std::size_t expected = 0;
  while (std::getline(source, line)) {
    const auto fields = Fields(line);
    ++expected;
    const auto found = rows.find("/" + fields[0]);
    ASSERT_NE(found, rows.end()) << fields[0];
    if (fields[2] == "d") {
      EXPECT_EQ(found->second[1], "正常文件夹0") << fields[0];
    } else {
      EXPECT_EQ(found->second[1], "正常文件0") << fields[0];
      EXPECT_EQ(found->second[2], fields[1] + " Bytes") << fields[0];
    }
  }
  EXPECT_EQ(rows.size(), expected + 1);  // and lost+found
}

// `recover /` writes every file of the source tree with its bytes and
// counts none failed.
TEST_P(CliPlacement, RecoverWritesEveryFile) {
  const CliPlacementCase& c = GetParam();
  testing::TempDir out;
  const auto run = RunFerrox(prefix + "--json recover '" + volume + "' / --out '" + (out / "dir").string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(",\"failed\":0}"), std::string::npos);
  std::string differences;
  testing::RunCommand("diff -r -x lost+found '" + (out / "dir").string() + "' '" + FixturePath(c.tree) + "' 2>&1 | head -5",
                      &differences);
  EXPECT_EQ(differences, "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CliPlacement, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An ext4 without a journal is shown as "EXT2", as the variant rule names
// it, and its free space is the free block count of dumpe2fs.
TEST(CliPlacementFlex, NamedExt2AndFreeSpaceCounted) {
  if (!HaveFixture("placement-flex.img")) GTEST_SKIP();
  const std::string image = FixturePath("placement-flex.img");
  const auto devices = RunFerrox("--no-drives --image '" + image + "' devices");
  ASSERT_EQ(devices.status, 0) << devices.err;
  EXPECT_NE(devices.out.find("\tEXT2\t"), std::string::npos) << devices.out;
  testing::TempDir out;
  const auto run = RunFerrox("--no-drives --image '" + image + "' --json freespace '" + image + "' --out '" +
                             (out / "free.bin").string() + "' --packed");
  ASSERT_EQ(run.status, 0) << run.err;
  std::string freeBlocks;
  testing::RunCommand("dumpe2fs -h '" + image + "' 2>/dev/null | sed -n 's/^Free blocks: *//p'", &freeBlocks);
  ASSERT_FALSE(freeBlocks.empty());
  const std::uint64_t freeBytes = std::stoull(freeBlocks) * 4096;
  EXPECT_NE(run.out.find("{\"files\":1,\"bytes\":" + std::to_string(freeBytes) + ",\"failed\":0}"), std::string::npos)
      << run.out;
  EXPECT_EQ(fs::file_size(out / "free.bin"), freeBytes);
}

// An image cut short (its superblock counts blocks the file no longer
// holds): the free blocks past the cut are counted as unreadable, nothing
// is written for them, and the command says so with exit status 1. What
// was written and what was not add up to dumpe2fs's free block count.
TEST(CliFreeSpace, ImageCutShortCountsWhatItLacksAndFails) {
  testing::TempDir work;
  const std::string image = (work / "cut.img").string();
  const std::uint64_t cutBytes = 40ull << 20;
  // Today's defaults: 1 KiB blocks at this size, eight groups, flex_bg,
  // metadata_csum and a journal.
  ASSERT_EQ(testing::RunCommand("mke2fs -q -F -t ext4 '" + image + "' 64M"), 0);
  std::string freeBlocks;
  testing::RunCommand("dumpe2fs -h '" + image + "' 2>/dev/null | sed -n 's/^Free blocks: *//p'", &freeBlocks);
  ASSERT_FALSE(freeBlocks.empty());
  fs::resize_file(image, cutBytes);
  const std::string output = (work / "free.bin").string();
  const auto run = RunFerrox("--no-drives --image '" + image + "' freespace '" + image + "' --out '" + output + "'");
  EXPECT_EQ(run.status, 1) << run.err;
  std::uint64_t written = 0;
  std::uint64_t bytes = 0;
  std::uint64_t unreadable = 0;
  const auto at = run.out.find("free blocks ");
  ASSERT_NE(at, std::string::npos) << run.out;
  ASSERT_EQ(std::sscanf(run.out.c_str() + at, "free blocks %" SCNu64 ", bytes %" SCNu64 ", unreadable %" SCNu64, &written, &bytes,
                        &unreadable),
            3)
      << run.out;
  EXPECT_GT(unreadable, 0u);
  EXPECT_EQ(written + unreadable, std::stoull(freeBlocks));
  EXPECT_LE(fs::file_size(output), cutBytes);
}

}  // namespace
}  // namespace ferrox
