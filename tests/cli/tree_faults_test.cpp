// The command line on volumes whose tree cannot be taken whole: a block
// count that claims groups past the device's end, and entries that name a
// folder above them, each said once on stderr with exit status 1; and
// names with a newline or tab, escaped in recover's rows as ls escapes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/cli/cli_run.h"

namespace ferrox {
namespace {

// A 32 MiB ext2 of 1 KiB blocks made by mke2fs from `tree`, then changed
// by the debugfs commands given (one a line).
bool MakeImage(const std::filesystem::path& tree, const std::string& image, const std::string& debugfsCommands = "") {
  if (testing::RunCommand("PATH=$PATH:/usr/sbin:/sbin mke2fs -q -F -t ext2 -b 1024 -d '" + tree.string() + "' '" +
                          image + "' 32M >/dev/null 2>&1") != 0) {
    return false;
  }
  if (debugfsCommands.empty()) return true;
  const std::string commands = image + ".debugfs";
  std::ofstream(commands) << debugfsCommands;
  return testing::RunCommand("PATH=$PATH:/usr/sbin:/sbin debugfs -w -f '" + commands + "' '" + image +
                             "' >/dev/null 2>&1") == 0;
}

void MakeTree(const std::filesystem::path& tree) {
  std::filesystem::create_directories(tree / "a/b");
  std::ofstream(tree / "a/b/f.txt") << "hello\n";
  std::ofstream(tree / "top.txt") << "x\n";
}

testing::CliRun On(const std::string& image, const std::string& command) {
  return testing::RunFerrox("--no-drives --image '" + image + "' " + command);
}

TEST(CliTreeFaults, HugeBlockCountListsTheTreeAndSaysOneUnreadableRange) {
  testing::TempDir dir;
  MakeTree(dir / "tree");
  const std::string sound = (dir / "sound.img").string();
  const std::string huge = (dir / "huge.img").string();
  if (!MakeImage(dir / "tree", sound) || !MakeImage(dir / "tree", huge, "ssv blocks_count 0xFFFFFFFF\n")) {
    GTEST_SKIP() << "mke2fs/debugfs could not make the images";
  }
  const auto whole = On(sound, "--json ls '" + sound + "' / -r");
  const auto claimed = On(huge, "--json ls '" + huge + "' / -r");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(claimed.status, 1);
  EXPECT_EQ(claimed.err, "error: 1个块无法读取，目录树不完整\n");
  EXPECT_EQ(claimed.out, whole.out);
  EXPECT_NE(whole.out.find("\"path\":\"/a/b/f.txt\""), std::string::npos) << whole.out;

  const auto free = On(huge, "freespace '" + huge + "' --out '" + (dir / "free.bin").string() + "'");
  EXPECT_EQ(free.status, 1);
  EXPECT_NE(free.out.find(", unreadable 1\n"), std::string::npos) << free.out;
}

TEST(CliTreeFaults, EntriesNamingAFolderAboveAreSaidOnStderr) {
  testing::TempDir dir;
  MakeTree(dir / "tree");
  const std::string sound = (dir / "sound.img").string();
  const std::string looped = (dir / "looped.img").string();
  if (!MakeImage(dir / "tree", sound) || !MakeImage(dir / "tree", looped, "link /a /a/b/up\nlink /a /a/loop\n")) {
    GTEST_SKIP() << "mke2fs/debugfs could not make the images";
  }
  std::string peer;
  testing::RunCommand("debugfs -R 'ls /a' '" + looped + "' 2>/dev/null", &peer);
  ASSERT_NE(peer.find("loop"), std::string::npos) << peer;
  const auto whole = On(sound, "ls '" + sound + "' / -r");
  const auto run = On(looped, "ls '" + looped + "' / -r");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: 2个目录项指向其上级目录，已忽略\n");
  EXPECT_EQ(run.out, whole.out);
}

TEST(CliTreeFaults, RecoverRowsEscapeNamesAsLsDoes) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "tree/d");
  std::ofstream(dir / "tree/d/two\nlines.txt") << "x";
  std::ofstream(dir / "tree/tab\tname") << "yz";
  const std::string image = (dir / "names.img").string();
  if (!MakeImage(dir / "tree", image)) GTEST_SKIP() << "mke2fs could not make the image";
  const auto listed = On(image, "ls '" + image + "' / -r");
  ASSERT_NE(listed.out.find("/d/two\\nlines.txt\t"), std::string::npos) << listed.out;
  const auto run = On(image, "recover '" + image + "' /d /tab\\\\tname --out '" + (dir / "out").string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  std::istringstream lines(run.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  EXPECT_EQ(rows, (std::vector<std::string>{"d/two\\nlines.txt\t1", "tab\\tname\t2", "files 2, bytes 3, failed 0"}))
      << run.out;
  // The files themselves keep their names.
  EXPECT_TRUE(std::filesystem::exists(dir / "out/d/two\nlines.txt"));
  EXPECT_TRUE(std::filesystem::exists(dir / "out/tab\tname"));
}

}  // namespace
}  // namespace ferrox
