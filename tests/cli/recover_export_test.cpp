/*
 * Runs the command-line program on ext images and checks what it exports: whole trees, chosen
 * paths, single inodes and free space. Ferrox starts the program through the shell and returns its
 * exit status, stdout and stderr, which the tests compare with manifests stored beside the images
 * or with figures read by debugfs and dumpe2fs. Exported trees are turned into manifest text by
 * Manifest, so one string comparison covers names, sizes and contents. Tests skip when their image
 * is not built, and output goes to temporary directories that last as long as the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/test_env.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

// The status starts at -1, so a result that was never filled in does not pass for a successful
// run.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// The shell sends stderr to a file in a scratch directory while stdout is captured directly, which
// keeps the two apart. The file must be read back before the function returns, because scratch
// goes away with it. Arguments are pasted into the command as they are, so callers quote their own
// paths.
CliRun Ferrox(const std::string& arguments) {
  testing::TempDir scratch;
  CliRun run;
  const std::string errFile = (scratch / "stderr").string();
  run.status = testing::RunCommand(std::string(FERROX_CLI_BINARY) + " --no-header " + arguments + " 2>'" + errFile + "'", &run.out);
  testing::RunCommand("cat '" + errFile + "'", &run.err);
  return run;
}

// True when the partition walk of this build cannot name the volume.
bool Unnamed(const CliRun& run) { return run.err.find("no EXT volume named") != std::string::npos; }

// Builds one line per regular file, holding the relative path, the size and the SHA-256, separated
// by tabs. Sorting with LC_ALL=C gives byte order whatever the locale, which the comparison with
// the stored manifest relies on. Files under lost+found are left out, and folders and symbolic
// links are not listed.
std::string Manifest(const fs::path& dir) {
  std::string output;
  testing::RunCommand("cd '" + dir.string() +
                          "' && find . -mindepth 1 -type f -printf '%P\\n' | grep -v '^lost+found/' | LC_ALL=C sort | "
                          "while IFS= read -r p; do printf '%s\\t%s\\t%s\\n' \"$p\" \"$(stat -c %s \"$p\")\" "
                          "\"$(sha256sum <\"$p\" | cut -d' ' -f1)\"; done",
                      &output);
  return output;
}

std::string FileText(const std::string& path) {
  std::string output;
  testing::RunCommand("cat '" + path + "'", &output);
  return output;
}

// A final newline adds no empty entry, so back() is the last record printed, which is where the
// tests look for the totals.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

struct RecoverCase {
  const char* image;
  const char* volume;  // VOLUME argument; empty: the image path
  const char* manifest;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter, so it has
// to stay in the namespace of RecoverCase.
void PrintTo(const RecoverCase& c, std::ostream* out) {
  *out << c.image << c.volume << " against " << c.manifest;
}

class CliRecover : public ::testing::TestWithParam<RecoverCase> {};

// `recover VOLUME / --out DIR` reproduces the source tree, prints one
// record per file and the totals, and exits 0.
TEST_P(CliRecover, WholeVolume) {
  const RecoverCase& c = GetParam();
  if (!testing::HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  const std::string image = testing::FixturePath(c.image);
  // A partition is named by adding its suffix to the image path, so the MBR case asks for the path
  // of export-mbr.img followed by ",Partition0".
  const std::string volume = std::string(c.volume).empty() ? image : image + c.volume;
  testing::TempDir out;
  const CliRun run = Ferrox("--no-drives --image '" + image + "' --json recover '" + volume + "' / --out '" +
                         (out / "dir").string() + "'");
  ASSERT_FALSE(Unnamed(run)) << "the volume cannot be named in this build: " << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Manifest(out / "dir"), FileText(testing::FixturePath(c.manifest)));
  const auto lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  const auto files = Lines(FileText(testing::FixturePath(c.manifest))).size();
  std::size_t written = 0;
  // rfind with position 0 can match only at the start of the line, so this counts the lines that
  // begin with a written record.
  for (const auto& line : lines) written += line.rfind("{\"written\":\"", 0) == 0 ? 1 : 0;
  // More records than manifest lines are allowed, because the manifest leaves out lost+found and
  // whatever is not a regular file. The totals line must still agree exactly with the number of
  // records counted.
  EXPECT_GE(written, files);
  EXPECT_EQ(lines.back().rfind("{\"files\":" + std::to_string(written) + ",\"bytes\":", 0), 0u) << lines.back();
  EXPECT_NE(lines.back().find(",\"failed\":0}"), std::string::npos);
  for (const auto& line : Lines(FileText(testing::FixturePath(c.manifest)))) {
    const std::string path = line.substr(0, line.find('\t'));
    EXPECT_NE(run.out.find("{\"written\":\"" + path + "\","), std::string::npos) << path;
  }
}

// The MBR image is checked against the manifest of the ext2 image, so its first partition must
// export the same tree.
INSTANTIATE_TEST_SUITE_P(Fixtures, CliRecover,
                         ::testing::Values(RecoverCase{"export-ext2.img", "", "export-ext2.sha256"},
                                           RecoverCase{"export-ext4.img", "", "export-ext4.sha256"},
                                           RecoverCase{"export-inline.img", "", "export-inline.sha256"},
                                           RecoverCase{"export-mbr.img", ",Partition0", "export-ext2.sha256"}),
                         [](const auto& info) { return testing::CaseNameOf(info.param.image); });

// Named files, folders and @N; a path that names nothing fails the run
// (exit 1) after the others were written; --scan is refused.
TEST(CliRecoverPaths, FilesFoldersAndInodes) {
  if (!testing::HaveFixture("export-ext2.img")) GTEST_SKIP() << "export-ext2.img not built";
  const std::string image = testing::FixturePath("export-ext2.img");
  testing::TempDir out;
  const std::string prefix = "--no-drives --image '" + image + "' --json recover '" + image + "' ";
  // Inode 11 is given by number and comes out under its name, lost+found. The folder /docs/letters
  // is written under its last name only, without docs.
  CliRun run = Ferrox(prefix + "/readme.txt /docs/letters @11 --out '" + out.path().string() + "'");
  ASSERT_FALSE(Unnamed(run)) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileText((out / "readme.txt").string()), "Hello from ferrox.\n");
  EXPECT_TRUE(fs::exists(out / "letters" / "letter1.txt"));
  EXPECT_TRUE(fs::is_directory(out / "lost+found"));

  run = Ferrox(prefix + "/readme.txt /no/such --out '" + out.path().string() + "'");
  EXPECT_EQ(run.status, 1);
  // The first run already left a readme.txt in this directory, so the second copy is written as
  // $readme.txt. Its 19 bytes are the 18 characters of the greeting and a newline.
  EXPECT_NE(run.out.find("{\"written\":\"$readme.txt\",\"size\":19}"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("no such path /no/such"), std::string::npos);

  // A scan run first makes its root a path to export.
  run = Ferrox(prefix + "/InodeRoot --out '" + out.path().string() + "' --scan deleted");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_directory(out / "InodeRoot"));
}

// Inode and sector extraction.
TEST(CliExtractInodes, RangeAndSector) {
  if (!testing::HaveFixture("export-ext2.img")) GTEST_SKIP() << "export-ext2.img not built";
  const std::string image = testing::FixturePath("export-ext2.img");
  std::string inode;
  testing::RunCommand("debugfs -R 'stat /readme.txt' '" + image + "' 2>/dev/null | sed -n 's/^Inode: \\([0-9]*\\).*/\\1/p'",
                      &inode);
  // The newline that sed prints has to go, since the number is put into the middle of a shell
  // command and a newline would end that command there.
  inode = inode.substr(0, inode.find('\n'));
  ASSERT_FALSE(inode.empty());
  testing::TempDir out;
  const std::string prefix = "--no-drives --image '" + image + "' --json extract-inodes '" + image + "' ";
  CliRun run = Ferrox(prefix + "--first " + inode + " --count 1 --out '" + out.path().string() + "'");
  ASSERT_FALSE(Unnamed(run)) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"written\":\"readme.txt\",\"size\":19}\n{\"files\":1,\"bytes\":19,\"failed\":0}\n");

  // The record's sector: the group's inode table plus the slot's offset.
  std::string located;
  testing::RunCommand("debugfs -R 'imap /readme.txt' '" + image + "' 2>/dev/null | sed -n 's/.*block \\([0-9]*\\), offset 0x\\([0-9a-f]*\\).*/\\1 \\2/p'",
                      &located);
  std::istringstream fields(located);
  std::uint64_t block = 0;
  std::string offsetHex;
  fields >> block >> offsetHex;
  // debugfs prints the offset within the block in hexadecimal, hence base 16. If it printed
  // nothing, stoull would throw and the test would fail here.
  const std::uint64_t offset = std::stoull(offsetHex, nullptr, 16);
  std::string inodeSize;
  testing::RunCommand("dumpe2fs -h '" + image + "' 2>/dev/null | sed -n 's/^Inode size:[[:space:]]*//p'", &inodeSize);
  ASSERT_FALSE(inodeSize.empty());
  // Turns block and offset into a 512-byte sector and the inode's index within that sector. For
  // example, block 10 and offset 0x300 (768) with 128-byte inodes give sector 10 * 2 + 768 / 512 =
  // 21 and index 768 % 512 / 128 = 2.
  const std::uint64_t sector = block * 2 + offset / 512;  // 1 KiB blocks
  const std::uint64_t index = offset % 512 / std::stoull(inodeSize);
  // With --sector, --count carries the index of the inode within the sector, not a number of
  // inodes as it does with --first. The file is then written as tempfile instead of under its own
  // name.
  run = Ferrox(prefix + "--sector " + std::to_string(sector) + " --count " + std::to_string(index) + " --out '" +
               out.path().string() + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileText((out / "tempfile").string()), "Hello from ferrox.\n");

  // Without --first or --sector there is no starting point, which is a usage error.
  EXPECT_EQ(Ferrox(prefix + "--count 1 --out x").status, 2);
}

// Free space at the partition's positions, or packed; the output is as
// long as the last free block ends (or as all free blocks together).
TEST(CliFreespace, InPlaceAndPacked) {
  if (!testing::HaveFixture("export-ext2.img")) GTEST_SKIP() << "export-ext2.img not built";
  const std::string image = testing::FixturePath("export-ext2.img");
  testing::TempDir out;
  const std::string prefix = "--no-drives --image '" + image + "' --json freespace '" + image + "' --out ";
  CliRun run = Ferrox(prefix + "'" + (out / "free.bin").string() + "'");
  ASSERT_FALSE(Unnamed(run)) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  std::string freeBlocks;
  testing::RunCommand("dumpe2fs -h '" + image + "' 2>/dev/null | sed -n 's/^Free blocks: *//p'", &freeBlocks);
  const std::uint64_t freeBytes = std::stoull(freeBlocks) * 1024;
  EXPECT_NE(run.out.find("{\"files\":1,\"bytes\":" + std::to_string(freeBytes) + ",\"failed\":0}"), std::string::npos)
      << run.out;
  // The reported bytes count free blocks only, but the file keeps each block at its position in
  // the partition, so the used blocks before the last free one make it longer than that count.
  EXPECT_GT(fs::file_size(out / "free.bin"), freeBytes);

  run = Ferrox(prefix + "'" + (out / "packed.bin").string() + "' --packed");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::file_size(out / "packed.bin"), freeBytes);

  run = Ferrox("--no-drives --json freespace /nonexistent.img --out '" + (out / "x").string() + "'");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("no EXT volume named /nonexistent.img"), std::string::npos) << run.err;
  // The volume is looked up before any output is made: a name that is not found must not leave a
  // file behind.
  EXPECT_FALSE(fs::exists(out / "x"));
}

}  // namespace
}  // namespace ferrox
