/*
 * Checks that scan deleted reports, for each removed file, which orphan list still held its inode.
 * The expected lists come from a truth file shared by the images, filtered by image name. The test
 * runs the scan once as JSON and once as text, indexes both outputs by inode number and compares
 * each inode's two rows with the truth. Inode numbers stay strings throughout, so they serve as
 * map keys without conversion.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"

namespace ferrox::testing {
namespace {

// inode -> list ("chain", "file", "unlisted", "none") of the files the
// orphan fixtures removed from `image`.
std::map<std::string, std::string> TruthLists(const std::string& image) {
  // Each line gives image, inode and list, separated by blanks; further fields are ignored, and a
  // line with fewer than three is passed over. If an inode appears twice for an image, the later
  // line wins.
  std::map<std::string, std::string> lists;
  std::ifstream in(FixturePath("orphans-truth.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, inode, list;
    if (fields >> name >> inode >> list && name == image) lists[inode] = list;
  }
  return lists;
}

// Empty fields between two separators are kept, so column numbers stay right, but a separator at
// the very end adds no empty field.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(line);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

class ScanOrphans : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!HaveFixture(GetParam())) GTEST_SKIP() << GetParam() << " could not be built here";
    image_ = FixturePath(GetParam());
    lists_ = TruthLists(GetParam());
    // Without this check an image that the truth file does not mention would pass, since the loop
    // over lists_ would compare nothing.
    ASSERT_FALSE(lists_.empty());
  }
  std::string Global() const { return "--no-drives --quiet --image '" + image_ + "' "; }
  std::string image_;
  std::map<std::string, std::string> lists_;
};

// The JSON row of an orphan says which list held it and that none of its
// blocks is reused; a file removed with rm has no "orphan" key. The text
// row puts "orphan: LIST" right after the reuse column.
TEST_P(ScanOrphans, RowsSayWhichListHeldTheFind) {
  const CliRun json = RunFerrox(Global() + "--json scan deleted '" + image_ + "'");
  ASSERT_EQ(json.status, 0) << json.err;
  std::map<std::string, std::string> rows;
  for (const auto& line : Split(json.out, '\n')) {
    const auto at = line.find("\"inode\":");
    // The key with its quotes and colon is 8 characters long, so the number starts at at + 8 and
    // runs to the next comma or brace: "inode":12, gives 12. Lines without the key are not rows
    // and are skipped.
    if (at != std::string::npos) rows[line.substr(at + 8, line.find_first_of(",}", at) - at - 8)] = line;
  }
  const CliRun text = RunFerrox(Global() + "scan deleted '" + image_ + "'");
  ASSERT_EQ(text.status, 0) << text.err;
  std::map<std::string, std::vector<std::string>> columns;
  for (const auto& line : Split(text.out, '\n')) {
    const auto fields = Split(line, '\t');
    // Column 4 is the inode and column 6 the reuse text, so a line with fewer than seven columns
    // cannot be a row.
    if (fields.size() >= 7) columns[fields[4]] = fields;
  }
  for (const auto& [inode, list] : lists_) {
    SCOPED_TRACE("inode " + inode);
    ASSERT_TRUE(rows.count(inode));
    ASSERT_TRUE(columns.count(inode));
    const auto& fields = columns.at(inode);
    ASSERT_NE(fields[6].find("blocks reused"), std::string::npos);
    // A file on no list serves as the counterexample: it has one reused block and no orphan mark
    // in either format. The text row may end at column 6 or go on with something other than an
    // orphan note.
    if (list == "none") {
      EXPECT_EQ(rows.at(inode).find("\"orphan\""), std::string::npos);
      EXPECT_NE(rows.at(inode).find("\"blocks_reused\":1"), std::string::npos);
      EXPECT_TRUE(fields.size() == 7 || fields[7].rfind("orphan", 0) != 0);
      continue;
    }
    EXPECT_NE(rows.at(inode).find("\"orphan\":\"" + list + "\""), std::string::npos);
    EXPECT_NE(rows.at(inode).find("\"blocks_reused\":0"), std::string::npos);
    ASSERT_GE(fields.size(), 8u);
    // The reuse column begins with the number of reused blocks before a slash, so a leading "0/"
    // means none, matching the zero in the JSON row.
    EXPECT_EQ(fields[6].rfind("0/", 0), 0u);
    EXPECT_EQ(fields[7], "orphan: " + list);
  }
}

INSTANTIATE_TEST_SUITE_P(Images, ScanOrphans,
                         ::testing::Values("orph-chain.img", "orph-file.img", "orph-ext2.img", "orph-kernel-ext2.img",
                                           "orph-kernel-ext3.img", "orph-kernel-ext4.img", "orph-kernel-of.img"),
                         [](const auto& info) { return CaseNameOf(info.param); });

}  // namespace
}  // namespace ferrox::testing
