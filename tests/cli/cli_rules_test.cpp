// The command line's rules for what it prints and how it ends: nothing on
// stderr when all went well, failures as "caption: text" with what exists
// beside what was not found, usage errors with exit status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::CliRun;
using testing::FixturePath;
using testing::HaveFixture;
using testing::RunFerroxAsGiven;

// {img} is the fixture's path (opened with --image), {out} a fresh folder.
std::string Expand(std::string text, const std::string& image, const std::string& out) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{img}", image}, {"{out}", out}}) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

struct RuleCase {
  const char* fixture;  // "" for none
  const char* arguments;
  int status;
  const char* out;     // the whole of stdout; nullptr: not checked
  const char* err;     // the whole of stderr; nullptr: see errHas
  const char* errHas;  // a part of stderr
};

const RuleCase kCases[] = {
    // Quiet on success: text, --json and --quiet alike.
    {"cli-names.img", "stat {img} /odd", 0, nullptr, "", nullptr},
    {"cli-names.img", "--json ls {img} /modes/sub", 0, nullptr, "", nullptr},
    {"cli-names.img", "--quiet --no-header ls {img} /odd", 0, nullptr, "", nullptr},
    // Usage errors.
    {"", "", 2, "", nullptr, "Usage: ferrox [OPTIONS] SUBCOMMAND"},
    {"", "--no-drives", 2, "", nullptr, "Subcommands:\n  devices"},
    {"", "--no-drives lss", 2, "", "ferrox: no command lss; did you mean ls?\n", nullptr},
    {"", "--no-drives fnord", 2, "", nullptr, "ferrox: no command fnord; the commands are devices, info, ls"},
    {"", "--version", 0, "ferrox 0.1.0\n", "", nullptr},
    // What was not found, beside what exists.
    {"cli-names.img", "ls {img},Partition9 /", 1, "",
     "ferrox: no EXT volume named {img},Partition9; the EXT volumes are: {img},Partition0\n", nullptr},
    {"mbr-chain.img", "ls {img} /", 1, "",
     "ferrox: {img} holds 3 EXT file systems; name one: {img},Partition0, {img},Partition1, {img},Partition3\n",
     nullptr},
    {"mbr-mixed.img", "ls {img} /", 1, "", "ferrox: {img} holds no EXT file system\n", nullptr},
    {"cli-names.img", "ls {img} /modes/sbu", 1, "",
     "ferrox: no such path /modes/sbu; /modes holds: two words.txt, secret, run.sh, run-link, sub "
     "(did you mean sub?)\n",
     nullptr},
    {"cli-names.img", "ls {img} /modes/secret/x", 1, "", "ferrox: no such path /modes/secret/x; /modes/secret is not a folder\n",
     nullptr},
    {"cli-names.img", "ls {img} '/odd/bad\\q'", 1, "", nullptr, "ferrox: bad escape in the path /odd/bad\\q"},
    {"cli-names.img", "info {img},Partition7", 1, "", nullptr, "ferrox: no device-tree node named {img},Partition7; did you mean {img},Partition0?"},
    {"lvm-single.img", "info LVM", 1, "",
     "ferrox: LVM has no information rows; name one of its physical or logical volumes\n", nullptr},
    // Outputs that cannot be written say the system's reason.
    {"cli-names.img", "recover {img} /modes --out {out}/missing/deeper", 1, "",
     "ferrox: cannot make the output folder {out}/missing/deeper: No such file or directory\n", nullptr},
    {"cli-names.img", "recover {img} /modes --out {out}/a-file", 1, "",
     "ferrox: cannot open the output folder {out}/a-file: Not a directory\n", nullptr},
    {"cli-names.img", "freespace {img} --out {out}/missing/free.bin", 1, "",
     "ferrox: cannot create {out}/missing/free.bin: No such file or directory\n", nullptr},
    {"cli-names.img", "freespace {img} --out {out}", 1, "", "ferrox: cannot write {out}: Is a directory\n", nullptr},
    {"cli-names.img", "freespace {img} --out {out}/a-file", 1, "",
     "ferrox: {out}/a-file exists; --force replaces it\n", nullptr},
    // The sector form names no inode outside the inode tables.
    {"cli-names.img", "extract-inodes {img} --sector 0 --count 0 --out {out}/x", 1, "",
     "ferrox: sector 0 lies in no inode table of the volume\n", nullptr},
    {"cli-names.img", "extract-inodes {img} --sector 0 --count 2 --out {out}/x", 1, "",
     "ferrox: a sector holds 2 inode records; --count 2 is past them\n", nullptr},
};

TEST(CliRules, StatusStdoutAndStderrOfEachCase) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments);
    if (*c.fixture && !HaveFixture(c.fixture)) GTEST_SKIP() << c.fixture << " not built";
    testing::TempDir out;
    std::ofstream(out / "a-file") << "keep me\n";
    const std::string image = *c.fixture ? FixturePath(c.fixture) : "";
    const std::string prefix = *c.fixture ? "--no-drives --image '" + image + "' " : "";
    const CliRun run = RunFerroxAsGiven(prefix + Expand(c.arguments, image, out.path().string()));
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string dir = out.path().string();
    if (c.out) {
      EXPECT_EQ(run.out, Expand(c.out, image, dir));
    }
    if (c.err) {
      EXPECT_EQ(run.err, Expand(c.err, image, dir));
    }
    if (c.errHas) {
      EXPECT_NE(run.err.find(Expand(c.errHas, image, dir)), std::string::npos) << run.err;
    }
    // A refused output is left as it was.
    std::ifstream kept(out / "a-file");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
  }
}

// --force replaces an existing output; the rows then come as usual.
TEST(CliRules, FreeSpaceReplacesOnlyWithForce) {
  if (!HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = FixturePath("cli-names.img");
  testing::TempDir out;
  const fs::path target = out / "free.bin";
  std::ofstream(target) << "old\n";
  const std::string command = "--no-drives --image '" + image + "' --json freespace '" + image + "' --out '" +
                              target.string() + "' --packed";
  EXPECT_EQ(RunFerroxAsGiven(command).status, 1);
  EXPECT_EQ(fs::file_size(target), 4u);
  const CliRun forced = RunFerroxAsGiven(command + " --force");
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.err, "");
  std::string freeBlocks;
  testing::RunCommand("dumpe2fs -h '" + image + "' 2>/dev/null | sed -n 's/^Free blocks: *//p'", &freeBlocks);
  ASSERT_FALSE(freeBlocks.empty());
  EXPECT_EQ(fs::file_size(target), std::stoull(freeBlocks) * 1024);
}

// Text tables open with their header line (the GUI's column texts) unless
// --no-header; JSON has none.
TEST(CliRules, HeaderLinesOfTextTables) {
  if (!HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = FixturePath("cli-names.img");
  const std::string prefix = "--no-drives --image '" + image + "' ";
  struct Case {
    std::string arguments;
    std::string firstLine;
  };
  const Case cases[] = {
      {"devices", "磁盘\t标签\t文件类型\t起始地址\t大小"},
      {"info '" + image + "'", "Name\tValue"},
      {"ls '" + image + "' /modes", "Name\tAttribute\tsize\tcreate time\tFile inode number"},
      {"ls '" + image + "' /modes -r", "Path\tAttribute\tsize\tcreate time\tFile inode number"},
      {"find-partitions '" + image + "' --mode sector", "磁盘\t标签\t文件类型\t起始地址\t大小"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CliRun with = RunFerroxAsGiven(prefix + c.arguments);
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.out.substr(0, with.out.find('\n')), c.firstLine);
    const CliRun without = RunFerroxAsGiven("--no-header " + prefix + c.arguments);
    EXPECT_EQ(with.out, c.firstLine + "\n" + without.out);
    const CliRun json = RunFerroxAsGiven("--json " + prefix + c.arguments);
    if (!json.out.empty()) {
      EXPECT_EQ(json.out.front(), '{');
    }
  }
}

// Tabs, newlines, backslashes and slashes inside names are escaped in text
// so that columns and paths stay whole, and a PATH argument in the escaped
// form names the node; JSON keeps the name as it is.
TEST(CliRules, OddNamesEscapedInTextAndReadBackInPaths) {
  if (!HaveFixture("cli-names.img")) GTEST_SKIP();
  const std::string image = FixturePath("cli-names.img");
  const std::string prefix = "--no-drives --no-header --image '" + image + "' ";
  const CliRun listing = RunFerroxAsGiven(prefix + "ls '" + image + "' /odd -r");
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::vector<std::string> paths;
  std::istringstream lines(listing.out);
  for (std::string line; std::getline(lines, line);) paths.push_back(line.substr(0, line.find('\t')));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/odd/back\\\\name", "/odd/line\\n_name", "/odd/tab\\tname"}));
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    const CliRun one = RunFerroxAsGiven(prefix + "--json ls '" + image + "' '" + path + "'");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_NE(one.out.find("\"kind_name\":\"file\""), std::string::npos) << one.out;
  }
  const CliRun json = RunFerroxAsGiven(prefix + "--json ls '" + image + "' '/odd/tab\\tname'");
  EXPECT_NE(json.out.find("\"name\":\"tab\\tname\""), std::string::npos) << json.out;
  const CliRun slash = RunFerroxAsGiven(prefix + "ls '" + image + "' '/odd/tab\\x09name'");
  EXPECT_EQ(slash.status, 0) << slash.err;
}

}  // namespace
}  // namespace ferrox

namespace ferrox {
namespace {

// A symbolic link is listed as one, with its target as the image holds it
// (what debugfs reads: the inode's own bytes for a fast link, the data
// block for a slow one); JSON carries the target as "symlink".
TEST(CliRules, SymlinksListedWithTheirTargets) {
  if (!HaveFixture("export-ext4.img")) GTEST_SKIP();
  const std::string image = FixturePath("export-ext4.img");
  const std::string prefix = "--no-drives --no-header --image '" + image + "' ";
  for (const char* link : {"fast-link", "slow-link"}) {
    SCOPED_TRACE(link);
    // debugfs shows a fast link's target in its stat, reads a slow one's.
    std::string target;
    testing::RunCommand("{ debugfs -R 'stat /" + std::string(link) + "' '" + image +
                            "' 2>/dev/null | sed -n 's/^Fast link dest: \"\\(.*\\)\"$/\\1/p' | tr -d '\\n'; "
                            "debugfs -R 'stat /" + link + "' '" + image + "' 2>/dev/null | grep -q '^Fast link' || "
                            "debugfs -R 'cat /" + link + "' '" + image + "' 2>/dev/null; }",
                        &target);
    ASSERT_FALSE(target.empty());
    const CliRun text = RunFerroxAsGiven(prefix + "ls '" + image + "' /" + link);
    EXPECT_EQ(text.out.substr(0, text.out.find('\t')), std::string(link) + " -> " + target);
    const CliRun json = RunFerroxAsGiven(prefix + "--json ls '" + image + "' /" + link);
    EXPECT_NE(json.out.find(",\"symlink\":\"" + target + "\""), std::string::npos) << json.out;
  }
  // An ordinary small file is no link.
  const CliRun plain = RunFerroxAsGiven(prefix + "--json ls '" + image + "' /readme.txt");
  EXPECT_EQ(plain.out.find("symlink"), std::string::npos) << plain.out;
}

}  // namespace
}  // namespace ferrox
