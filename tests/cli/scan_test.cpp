#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/scans/lost_file_test_support.h"

namespace ferrox::testing {
namespace {

namespace fs = std::filesystem;

// The value of "key":"..." or "key":N in a JSON line ("" when absent).
std::string Field(const std::string& line, const std::string& key) {
  const std::string quoted = "\"" + key + "\":";
  const auto at = line.find(quoted);
  if (at == std::string::npos) return "";
  std::size_t from = at + quoted.size();
  if (line[from] == '"') {
    const auto end = line.find('"', from + 1);
    return line.substr(from + 1, end - from - 1);
  }
  const auto end = line.find_first_of(",}", from);
  return line.substr(from, end - from);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class ScanCommand : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!HaveFixture(GetParam())) GTEST_SKIP() << GetParam() << " could not be built here";
    image_ = FixturePath(GetParam());
  }
  std::string Global() const { return "--no-drives --quiet --image '" + image_ + "' "; }
  std::string image_;
};

// scan deleted lists "$$N" rows under /InodeRoot for every file lsdel
// lists, with the original path fls gives and the reused-block count.
TEST_P(ScanCommand, DeletedRowsCarryOriginalPaths) {
  const CliRun run = RunFerrox(Global() + "--json scan deleted '" + image_ + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::uint32_t, std::string> rows;
  auto lines = Lines(run.out);
  // The rows, then the closing count of what could not be read.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "{\"summary\":{\"unreadable\":0}}");
  lines.pop_back();
  for (const auto& line : lines) rows[std::stoul(Field(line, "inode"))] = line;
  const auto paths = FlsDeletedPaths(image_);
  for (const std::uint32_t inode : LsdelFiles(image_)) {
    SCOPED_TRACE(inode);
    ASSERT_TRUE(rows.count(inode));
    const std::string& row = rows[inode];
    EXPECT_EQ(Field(row, "path"), "/InodeRoot/$$" + std::to_string(inode));
    EXPECT_EQ(Field(row, "origin"), "4");
    EXPECT_EQ(Field(row, "original_path"), paths.at(inode));
    EXPECT_EQ(Field(row, "blocks_reused"), "0");
    EXPECT_EQ(Field(row, "no_data"), "");
  }
}

// scan scattered lists the cut-off folders with their inner names and the
// loose files, as the tops e2fsck names.
TEST_P(ScanCommand, ScatteredRowsAreTheUnreachableInodes) {
  const CliRun run = RunFerrox(Global() + "scan scattered '" + image_ + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  std::set<std::uint32_t> tops;
  std::set<std::string> inner;
  for (const auto& line : Lines(run.out)) {
    const std::string path = line.substr(0, line.find('\t'));
    const std::string attribute = line.substr(line.find('\t') + 1, line.find('\t', line.find('\t') + 1) - line.find('\t') - 1);
    const std::uint32_t inode = std::stoul(line.substr(line.rfind('\t') + 1));
    ASSERT_EQ(path.rfind("/ScatteredRoot/#", 0), 0u) << line;
    const auto rest = path.find('/', std::string("/ScatteredRoot/").size());
    if (rest == std::string::npos) {
      if (attribute != "删除文件夹1") tops.insert(inode);
    } else {
      inner.insert(path.substr(rest));
    }
  }
  EXPECT_EQ(tops, E2fsckUnreachable(image_));
  for (const std::string name : {"/a.txt", "/sub/c.txt", "/hardlink.txt", "/f.txt", "/inner/i.txt"})
    EXPECT_TRUE(inner.count(name)) << name;
}

// recover --scan deleted --original-paths writes every deleted file whose
// entry survives under its original path, byte-exact; a file whose map was
// cleared is not written and counts as failed.
TEST_P(ScanCommand, RecoverWritesOriginalPaths) {
  TempDir out;
  const CliRun run = RunFerrox(Global() + "--json recover '" + image_ + "' /InodeRoot --scan deleted --original-paths --out '" +
                               out.path().string() + "'");
  const auto manifest = ScanManifest();
  const auto paths = FlsDeletedPaths(image_);
  std::size_t expected = 0;
  for (const std::uint32_t inode : LsdelFiles(image_)) {
    const std::string relative = paths.at(inode).substr(1);
    SCOPED_TRACE(relative);
    ASSERT_TRUE(fs::exists(out / relative));
    EXPECT_EQ(Sha256Of((out / relative).string()), manifest.at(relative));
    ++expected;
  }
  const std::string totals = Lines(run.out).back();
  EXPECT_EQ(Field(totals, "files"), std::to_string(expected));
  // The deleted folder comes back as a folder of its own name.
  EXPECT_TRUE(fs::is_directory(out / "gone"));
  const bool ext4 = std::string(GetParam()).find("ext4") != std::string::npos;
  EXPECT_EQ(Field(totals, "failed"), ext4 ? "1" : "0");
  EXPECT_EQ(run.status, ext4 ? 1 : 0) << run.err;
  if (ext4) {
    EXPECT_FALSE(fs::exists(out / "kdel.txt"));
    EXPECT_NE(run.out.find("{\"not_written\":\"kdel.txt\",\"no_data\":true}"), std::string::npos);
    EXPECT_NE(run.err.find("no data is left in the inode"), std::string::npos);
  }
}

// A PATH below a scan root names what the scan found: a cut-off folder
// exports with its files.
TEST_P(ScanCommand, RecoverTakesPathsBelowTheScatteredRoot) {
  TempDir out;
  const CliRun run =
      RunFerrox(Global() + "recover '" + image_ + "' /ScatteredRoot/#0 --scan scattered --out '" + out.path().string() + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto manifest = ScanManifest();
  EXPECT_EQ(Sha256Of((out / "#0" / "a.txt").string()), manifest.at("dir1/a.txt"));
  EXPECT_EQ(Sha256Of((out / "#0" / "sub" / "c.txt").string()), manifest.at("dir1/sub/c.txt"));
  EXPECT_EQ(Sha256Of((out / "#0" / "hardlink.txt").string()), manifest.at("live.txt"));
}

INSTANTIATE_TEST_SUITE_P(Images, ScanCommand, ::testing::Values("scans-ext2.img", "scans-ext4.img"),
                         [](const auto& info) { return CaseNameOf(info.param); });

TEST(ScanCommandUsage, UnknownKindIsAUsageError) {
  EXPECT_EQ(RunFerrox("--no-drives scan nothing x").status, 2);
}

}  // namespace
}  // namespace ferrox::testing

namespace ferrox::testing {
namespace {

// recover with both scans: the journal scan runs first whatever the order
// given, so the deleted-inode finds whose maps the delete cleared are
// written from the journal's copies.
TEST(ScanCommandJournal, DeletedFindsTakeTheirMapsFromTheJournal) {
  const std::string image = FixturePath("jnl-ext4-16.img");
  if (!HaveFixture("jnl-ext4-16.img")) GTEST_SKIP() << "jnl-ext4-16.img could not be built here";
  TempDir out;
  const CliRun run = RunFerrox("--no-drives --quiet --json --image '" + image + "' recover '" + image +
                               "' /InodeRoot --scan deleted --scan journal --out '" + out.path().string() + "'");
  std::ifstream truth(FixturePath("jnl-truth.txt"));
  std::string name, file;
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
  int checked = 0;
  while (truth >> name >> file >> inode >> size) {
    if (name != "jnl-ext4-16.img" || file == "link") continue;
    SCOPED_TRACE(file);
    const fs::path written = out / "InodeRoot" / ("$$" + std::to_string(inode));
    ASSERT_TRUE(fs::exists(written)) << run.out << run.err;
    EXPECT_EQ(Sha256Of(written.string()), Sha256Of(FixturePath("jnl-tree/docs/" + file)));
    ++checked;
  }
  EXPECT_EQ(checked, 3);
}

}  // namespace
}  // namespace ferrox::testing
