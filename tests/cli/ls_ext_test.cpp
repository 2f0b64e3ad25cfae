#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "storage/text_format.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

std::string Ferrox(const std::string& arguments, int* status = nullptr) {
  std::string output;
  const int code = testing::RunCommand(std::string(FERROX_CLI_BINARY) + " --no-header " + arguments + " 2>/dev/null", &output);
  if (status) *status = code;
  return output;
}

// How the image's file system is named: IMAGE,Partition0 when the
// partition walk records it, else nothing (the test then skips).
std::string VolumeArg(const std::string& image) {
  for (const std::string& candidate : {image + ",Partition0", image}) {
    int status = -1;
    Ferrox("--no-drives --image " + image + " ls " + candidate + " /", &status);
    if (status == 0) return candidate;
  }
  return "";
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

class LsWholeImage : public ::testing::TestWithParam<const char*> {};

// `ls -r` lists every file and folder of the fixture's source tree with
// its size, kind text and origin digit.
TEST_P(LsWholeImage, ListsTheSourceTree) {
  const std::string name = GetParam();
  if (!testing::HaveFixture(name + ".img")) GTEST_SKIP();
  const std::string image = testing::FixturePath(name + ".img");
  const std::string volume = VolumeArg(image);
  ASSERT_FALSE(volume.empty()) << "the partition walk records no partition in " << image;
  int status = -1;
  const std::string listing = Ferrox("--no-drives --image " + image + " ls " + volume + " / -r", &status);
  ASSERT_EQ(status, 0);
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    auto fields = Split(line);
    ASSERT_EQ(fields.size(), 5u) << line;
    rows[fields[0]] = fields;
  }
  std::ifstream source(testing::FixturePath(name + ".list"));
  std::size_t expected = 0;
  while (std::getline(source, line)) {
    const auto fields = Split(line);
    ++expected;
    // Names that are not UTF-8 print with \xHH escapes; a symbolic link
    // prints with its target after " -> ".
    const std::string path = "/" + EscapeInvalidUtf8(fields[0]);
    auto found = rows.find(path);
    if (fields[2] == "l") found = rows.lower_bound(path + " -> ");
    ASSERT_NE(found, rows.end()) << fields[0];
    if (fields[2] == "l") {
      ASSERT_EQ(found->first.rfind(path + " -> ", 0), 0u) << found->first;
    }
    if (fields[2] == "d") {
      EXPECT_EQ(found->second[1], "正常文件夹0");
    } else {
      EXPECT_EQ(found->second[1], "正常文件0");
      EXPECT_EQ(found->second[2], fields[1] + " Bytes");
    }
  }
  EXPECT_EQ(rows.size(), expected + 1);  // and lost+found
}

INSTANTIATE_TEST_SUITE_P(Images, LsWholeImage, ::testing::Values("ext2-1k", "ext3", "ext4"));

TEST(LsAndStat, JsonRowsAndStatistics) {
  if (!testing::HaveFixture("ext2-1k.img")) GTEST_SKIP();
  const std::string image = testing::FixturePath("ext2-1k.img");
  ASSERT_FALSE(VolumeArg(image).empty()) << "the partition walk records no partition in " << image;
  const std::string json = Ferrox("--no-drives --image " + image + " --json ls " + image + " /docs/letters");
  EXPECT_NE(json.find("{\"path\":\"/docs/letters/letter1.txt\",\"name\":\"letter1.txt\",\"kind\":1,\"kind_name\":\"file\","
                      "\"origin\":0,\"origin_name\":\"tree\",\"size\":35,\"ctime\":"),
            std::string::npos)
      << json;
  // The statistics text comes first, the inode's lines after it.
  const auto firstLine = [](const std::string& text) { return text.substr(0, text.find('\n') + 1); };
  EXPECT_EQ(firstLine(Ferrox("--no-drives --image " + image + " stat " + image + " /docs/letters")),
            "文件统计： 35.0B存在0个文件夹 1个文件\n");
  EXPECT_EQ(firstLine(Ferrox("--no-drives --image " + image + " stat " + image + " /empty")),
            "文件统计： 0B存在0个文件夹 0个文件\n");
  int status = -1;
  Ferrox("--no-drives --image " + image + " ls " + image + " /no/such/dir", &status);
  EXPECT_EQ(status, 1);
  Ferrox("--no-drives --image " + image + " ls " + image + ",NoSuchPartition /", &status);
  EXPECT_EQ(status, 1);
}

// The rows of `folder` (a shown path, "" for the root) and of all below
// it, as each folder's own listing gives them: its rows with the folder's
// path before their names, each subfolder's expanded after its row.
void ExpandFolder(const std::string& image, const std::string& folder, std::vector<std::string>& rows) {
  const std::string listing =
      Ferrox("--no-drives --image '" + image + "' ls '" + image + "' '" + (folder.empty() ? "/" : folder) + "'");
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    rows.push_back(folder + "/" + line);
    const auto fields = Split(line);
    ASSERT_GE(fields.size(), 2u) << line;
    if (fields[1].rfind("正常文件夹", 0) == 0 || fields[1].rfind("删除文件夹", 0) == 0) {
      ExpandFolder(image, folder + "/" + fields[0], rows);
    }
  }
}

// A recursive listing long enough to be made in several pieces, side by
// side, comes out in tree order, row for row what each folder's own
// listing gives in its place.
TEST(LsRecursive, SameRowsAsEachFolderListedInItsPlace) {
  if (!testing::HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = testing::FixturePath("cli-names.img");
  std::vector<std::string> expected;
  ExpandFolder(image, "", expected);
  ASSERT_GT(expected.size(), 3000u);
  int status = -1;
  const std::string listing = Ferrox("--no-drives --image '" + image + "' ls '" + image + "' / -r", &status);
  ASSERT_EQ(status, 0);
  std::vector<std::string> rows;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace ferrox
