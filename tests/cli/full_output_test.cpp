// An export into an output that fills up: the run ends at the first full
// write with one message naming the system's reason and exit status 1;
// nothing is created after it, and the one file being written stays as far
// as it got, reported as cut with its bytes. Every file left in the output
// is either reported written at its size or is that cut file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/small_output.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The regular files below `dir` by their paths relative to it, and sizes.
std::map<std::string, std::uintmax_t> FilesBelow(const fs::path& dir) {
  std::map<std::string, std::uintmax_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[fs::relative(entry.path(), dir).string()] = entry.file_size();
    }
  }
  return files;
}

struct FullCase {
  const char* fixture;
  const char* volume;  // the VOLUME argument; empty: the image itself
  const char* path;
};

class CliFullOutput : public ::testing::TestWithParam<FullCase> {};

TEST_P(CliFullOutput, StopsAtTheFirstFullWriteAndNamesTheCutFile) {
  const FullCase& c = GetParam();
  if (!testing::HaveFixture(c.fixture)) GTEST_SKIP() << c.fixture << " not built";
  testing::SmallOutput output(2 << 20);
  if (!output.mounted()) GTEST_SKIP() << output.why();
  const std::string image = testing::FixturePath(c.fixture);
  const std::string volume = *c.volume != '\0' ? image + "," + c.volume : image;
  const fs::path out = output.path() / "out";
  const testing::CliRun run = testing::RunFerrox("--no-drives --json --image '" + image + "' recover '" + volume +
                                                 "' " + c.path + " --out '" + out.string() + "'");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Count(run.err, "the output is full"), 1u) << run.err;
  EXPECT_NE(run.err.find(std::strerror(ENOSPC)), std::string::npos) << run.err;

  const std::regex written(R"re(^\{"written":"([^"]*)","size":(\d+)\}$)re");
  const std::regex cut(R"re(^\{"cut":"([^"]*)","written_bytes":(\d+),"size":(\d+)\}$)re");
  std::map<std::string, std::uintmax_t> reported;
  std::size_t cuts = 0;
  std::string last;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, written)) {
      reported[m[1]] = std::stoull(m[2]);
    } else if (std::regex_match(line, m, cut)) {
      ++cuts;
      // A writer thread may have written all of a file when another one
      // found the output full and the run stopped before it was finished.
      EXPECT_LE(std::stoull(m[2]), std::stoull(m[3])) << line;
      reported[m[1]] = std::stoull(m[2]);
    }
    last = line;
  }
  EXPECT_GE(cuts, 1u) << run.out;
  EXPECT_NE(last.find("\"cut\":" + std::to_string(cuts)), std::string::npos) << last;
  EXPECT_NE(last.find("\"output_full\":"), std::string::npos) << last;
  // Nothing else is there: no empty or short file under a real name.
  const auto files = FilesBelow(out);
  for (const auto& [path, size] : files) {
    const auto found = reported.find(path);
    ASSERT_NE(found, reported.end()) << path << " is in the output but was not reported";
    EXPECT_EQ(size, found->second) << path;
  }
  std::size_t regular = 0;
  for (const auto& [path, size] : reported) regular += fs::is_symlink(out / path) ? 0 : 1;
  EXPECT_EQ(files.size(), regular);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CliFullOutput,
                         ::testing::Values(FullCase{"export-ext2.img", "", "/"}, FullCase{"export-ext4.img", "", "/"}),
                         [](const ::testing::TestParamInfo<FullCase>& info) {
                           return testing::CaseNameOf(info.param.fixture);
                         });

// The text form says the same: a row "path<TAB>N of M bytes<TAB>cut" and
// the totals line naming the cut and the full output.
TEST(CliFullOutputText, RowsNameTheCut) {
  if (!testing::HaveFixture("export-ext2.img")) GTEST_SKIP() << "export-ext2.img not built";
  testing::SmallOutput output(1 << 20);
  if (!output.mounted()) GTEST_SKIP() << output.why();
  const std::string image = testing::FixturePath("export-ext2.img");
  const fs::path out = output.path() / "out";
  const testing::CliRun run = testing::RunFerrox("--no-drives --image '" + image + "' recover '" + image +
                                                 "' /big --out '" + out.string() + "'");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Count(run.err, "the output is full"), 1u) << run.err;
  const std::regex cutRow(R"re((^|\n)(big/[^\t\n]+)\t(\d+) of (\d+) bytes\tcut\n)re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.out, m, cutRow)) << run.out;
  EXPECT_EQ(fs::file_size(out / m[2].str()), std::stoull(m[3])) << run.out;
  EXPECT_NE(run.out.find(", cut 1, output full\n"), std::string::npos) << run.out;
}

// undelete writes its finds with one folder export: a full output ends it
// the same way. Each row says written, cut (with the bytes it holds) or
// "output full" for a find not reached; only the first two are on disk.
TEST(CliFullOutputUndelete, FindsNotReachedAreNamedAndNothingLooksRecovered) {
  if (!testing::HaveFixture("undel-dbg-ext4.img")) GTEST_SKIP() << "undel-dbg-ext4.img not built";
  testing::SmallOutput output(256 << 10);
  if (!output.mounted()) GTEST_SKIP() << output.why();
  const std::string image = testing::FixturePath("undel-dbg-ext4.img");
  const fs::path out = output.path() / "out";
  const testing::CliRun run = testing::RunFerrox("--no-drives --json --image '" + image + "' undelete '" + image +
                                                 "' --out '" + out.string() + "'");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(Count(run.err, "the output is full"), 1u) << run.err;
  const std::regex outPath(R"re("out_path":"([^"]*)")re");
  const std::regex cutBytes(R"re("why_not":"cut","written_bytes":(\d+),"size":(\d+))re");
  std::map<std::string, std::string> rows;
  std::size_t cuts = 0;
  std::size_t notReached = 0;
  std::string last;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    last = line;
    if (line.find("\"why_not\":\"output full\"") != std::string::npos) ++notReached;
    std::smatch m;
    if (!std::regex_search(line, m, outPath)) continue;
    const std::string path = m[1];
    std::smatch c;
    if (std::regex_search(line, c, cutBytes)) {
      ++cuts;
      EXPECT_EQ(fs::file_size(out / path), std::stoull(c[1])) << line;
      // A writer thread may have written all of a file when another one
      // found the output full and the run stopped before it was finished.
      EXPECT_LE(std::stoull(c[1]), std::stoull(c[2])) << line;
    }
    rows[path] = line;
  }
  EXPECT_GE(cuts, 1u);
  EXPECT_GE(notReached, 1u);
  EXPECT_NE(last.find("\"cut\":" + std::to_string(cuts)), std::string::npos) << last;
  EXPECT_NE(last.find("\"output_full\":"), std::string::npos) << last;
  for (const auto& [path, size] : FilesBelow(out)) {
    const auto row = rows.find(path);
    ASSERT_NE(row, rows.end()) << path << " is in the output but no row names it";
    EXPECT_TRUE(row->second.find("\"written\":true") != std::string::npos ||
                row->second.find("\"why_not\":\"cut\"") != std::string::npos)
        << row->second;
  }
}

}  // namespace
}  // namespace ferrox
