// `ferrox image` and `--region` on images opened as disks: copies checked
// with cmp, maps with ddrescuelog, refusals leave the target as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/small_output.h"
#include "tests/support/test_env.h"
#include "tools/image_target.h"
#include "tools/image_window.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::RunCommand;
using testing::RunFerrox;

// Paths and names such as Region 1 on PATH contain spaces and must reach the command as one
// argument. The text must hold no single quote of its own.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Gives each test a fresh directory with its own writable target disk, so a test that writes to
// the target cannot affect the next one. The source disk is the shared fixture and serves only as
// input.
class ImageCommand : public ::testing::Test {
 protected:
  // Skipping here also keeps the test body from running, so the bodies can rely on disk_ and
  // target_ being set.
  void SetUp() override {
    if (!testing::HaveFixture("imaging-disk.img") || !testing::HaveFixture("imaging-small.img")) {
      GTEST_SKIP() << "no imaging fixtures";
    }
    disk_ = FixturePath("imaging-disk.img");
    target_ = (dir_ / "target.img").string();
    std::filesystem::copy_file(FixturePath("imaging-small.img"), target_);
  }

  // Both images are opened as disks in every run that uses these options, even when the copy goes
  // to a file and the target disk plays no part.
  std::string Options() const {
    return "--no-drives --quiet --image " + Quoted(disk_) + " --image " + Quoted(target_);
  }

  // Whether COUNT sectors of A from sector SKIP_A equal those of B from SKIP_B.
  static bool SameSectors(const std::string& a, int skipA, const std::string& b, int skipB, int count) {
    const auto bytesA = Sectors(a, skipA, count), bytesB = Sectors(b, skipB, count);
    // The length check keeps two equally short reads from passing as equal, for instance when both
    // ranges lie past the end of their files. With a count of 48, both sides must hold 24576
    // bytes.
    return bytesA.size() == static_cast<std::size_t>(count) * 512 && bytesA == bytesB;
  }

  static std::string Sectors(const std::string& path, int skip, int count) {
    std::ifstream in(path, std::ios::binary);
    // Widened before multiplying, because a 32-bit int would overflow from sector 4194304 on
    // (4194304 × 512 = 2^31).
    in.seekg(static_cast<std::streamoff>(skip) * 512);
    std::string bytes(static_cast<std::size_t>(count) * 512, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Cuts the buffer to what was really read, so a range over the end comes back short and an
    // unopened file gives an empty string instead of zeros.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  }

  // Reading from standard input keeps the path out of the result, so it depends on the content
  // alone.
  std::string Sha(const std::string& path) {
    std::string out;
    RunCommand("sha256sum < " + Quoted(path), &out);
    return out;
  }

  testing::TempDir dir_;
  std::string disk_, target_;
};

TEST_F(ImageCommand, ADiskToAFileIsItsBytesWithAMapOfCopiedSectors) {
  const auto file = (dir_ / "copy.img").string();
  const auto run = RunFerrox("--json " + Options() + " image " + Quoted(disk_) + " --to-file " + Quoted(file));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"copied_sectors\":16384}\n");
  EXPECT_EQ(RunCommand("cmp " + Quoted(disk_) + " " + Quoted(file)), 0);
  // The byte comparison above has already run; only the map checks need ddrescuelog, so without it
  // the test ends here as passed.
  if (RunCommand("command -v ddrescuelog >/dev/null") != 0) return;
  std::string out;
  // grep counts matching lines, so an output of 1 means that the status has one bad-sector line
  // and that it shows 0 B.
  RunCommand("ddrescuelog -t " + Quoted(file + ".map") + " | grep -c 'bad-sector: *0 B'", &out);
  EXPECT_EQ(out, "1\n");
  // Lists the finished blocks one per line in units of 512 bytes, so the line count must equal the
  // copied sectors: 16384, or 8 MiB.
  RunCommand("ddrescuelog -l+ -b512 " + Quoted(file + ".map") + " | wc -l", &out);
  EXPECT_EQ(out, "16384\n");
}

// A target file on a full file system: the copy ends with the full-target
// message and the system's reason, not the bad-sector text, and exit 1.
TEST_F(ImageCommand, AFullTargetSaysItIsFull) {
  testing::SmallOutput output(1 << 20);
  if (!output.mounted()) GTEST_SKIP() << output.why();
  const auto file = (output.path() / "copy.img").string();
  // The map goes to the ordinary test directory, so only the copy meets the full file system. The
  // disk needs 8 MiB, far more than the 1 << 20 given to the small output.
  const auto map = (dir_ / "copy.map").string();
  const auto run = RunFerrox(Options() + " image " + Quoted(disk_) + " --to-file " + Quoted(file) + " --mapfile " +
                             Quoted(map));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(std::string(kTargetFullText)), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(std::strerror(ENOSPC)), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(std::string(kWriteFailedText)), std::string::npos) << run.err;
}

TEST_F(ImageCommand, APartitionWindowIsShortenedNotMoved) {
  const auto file = (dir_ / "part.img").string();
  const auto run = RunFerrox(Options() + " image " + Quoted(disk_ + ",Partition1") + " --start 2000 --to-file " +
                             Quoted(file));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::filesystem::file_size(file), 48u * 512);
  // Partition1 begins at disk sector 6144 and holds 2048 sectors. Starting at 2000 leaves 2048 -
  // 2000 = 48, so the window keeps its start, 8144 on the disk, and gives up length.
  EXPECT_TRUE(SameSectors(disk_, 6144 + 2000, file, 0, 48));
}

TEST_F(ImageCommand, RegionsAreNumberedShownAndImaged) {
  const auto file = (dir_ / "region.img").string();
  // Regions are numbered from 0 in the order of the options. A K suffix counts bytes: 1K is byte
  // 1024, or sector 2, and 2K is 4 sectors, which is what the copy of region 1 is checked against.
  const std::string regions = " --region " + Quoted(disk_ + ":100:10") + " --region " + Quoted(disk_ + ":1K:2K");
  auto run = RunFerrox("--json" + regions + " " + Options() + " devices");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"Region 0 on " + disk_ + "\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"Region 1 on " + disk_ + "\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"kind\":\"region\""), std::string::npos) << run.out;

  // Regions last for one run of the command, so the options are given again before the region can
  // be named as a source.
  run = RunFerrox(regions + " " + Options() + " image " + Quoted(disk_ + ",Region 1 on " + disk_) + " --to-file " +
                  Quoted(file));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(std::filesystem::file_size(file), 4u * 512);
  EXPECT_TRUE(SameSectors(disk_, 2, file, 0, 4));
}

TEST_F(ImageCommand, RegionValuesAreValidated) {
  // A negative start, an exponent, a length that is no number, and a range past the end: 16380 +
  // 10 = 16390, while the disk has 16384 sectors.
  for (const char* value : {":-1:10", ":1e3:10", ":0:abc", ":16380:10"}) {
    const auto run = RunFerrox("--region " + Quoted(disk_ + value) + " " + Options() + " devices");
    EXPECT_EQ(run.status, 1) << value;
    EXPECT_TRUE(run.err.find("数值填写") != std::string::npos) << value << ": " << run.err;
  }
}

TEST_F(ImageCommand, ADiskTargetIsWrittenOnlyWithYesAndAMap) {
  // Refused runs come first and are compared with this digest; the accepted run has to be last
  // because it changes the target.
  const std::string before = Sha(target_);
  const std::string base = Options() + " image " + Quoted(disk_ + ",Partition1") + " --count 1000 --to-disk " +
                           Quoted(target_ + ",Partition0");
  const std::string command = base + " --target-start 8";
  auto run = RunFerrox(command + " --yes");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("请选择映射文件路径"), std::string::npos) << run.err;
  const auto map = (dir_ / "disk.map").string();
  run = RunFerrox(command + " --mapfile " + Quoted(map));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Sha(target_), before);
  // 36028797018963968 is 2^55, and times 512 it is 2^64, which wraps to 0 in a 64-bit byte offset.
  // The start must be refused as a sector number, before such a product could pass for the start
  // of the partition. It builds on base so that --target-start is given once.
  run = RunFerrox(base + " --mapfile " + Quoted(map) + " --target-start 36028797018963968 --yes");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Sha(target_), before);

  run = RunFerrox(command + " --mapfile " + Quoted(map) + " --yes");
  ASSERT_EQ(run.status, 0) << run.err;
  // The target start is relative to Partition0, which begins at sector 2048, so the data lands at
  // 2056.
  EXPECT_TRUE(SameSectors(disk_, 6144, target_, 2048 + 8, 1000));
  // The sectors ahead of the landing point must still match the untouched fixture.
  EXPECT_TRUE(SameSectors(FixturePath("imaging-small.img"), 0, target_, 0, 2048 + 8));
}

TEST_F(ImageCommand, TypedStartsAreRefusedWithTheFieldsMessage) {
  const auto file = (dir_ / "copy.img").string();
  // Valid starts run from 0 to 16383, so 16384 is the first one past the end. The second value is
  // 2^55, whose byte offset would wrap to 0.
  for (const char* start : {"16384", "36028797018963968", "-1", "1e3"}) {
    const auto run = RunFerrox(Options() + " image " + Quoted(disk_) + " --start " + Quoted(start) + " --to-file " +
                               Quoted(file));
    EXPECT_EQ(run.status, 1) << start;
    EXPECT_NE(run.err.find("源磁盘镜像起始扇区填写错误"), std::string::npos) << start << ": " << run.err;
    // The refusal has to come before the output file is created. The path is shared by the rounds,
    // so a file left by one would also fail the next.
    EXPECT_FALSE(std::filesystem::exists(file));
  }
}

TEST_F(ImageCommand, AResumeOfAFinishedRunCopiesNothingMore) {
  const auto file = (dir_ / "copy.img").string();
  const std::string command = Options() + " --json image " + Quoted(disk_) + " --to-file " + Quoted(file);
  ASSERT_EQ(RunFerrox(command).status, 0);
  // With no --mapfile, both runs use the map beside the copy. It marks the whole disk as done, so
  // the resumed run has 0 sectors left, and the comparison below shows that it left the copy
  // intact.
  const auto run = RunFerrox(command + " --resume");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"copied_sectors\":0}\n");
  EXPECT_EQ(RunCommand("cmp " + Quoted(disk_) + " " + Quoted(file)), 0);
}

// A logical volume whose metadata claims more than 2^64 bytes: imaging it
// whole is refused with a message and exit 1 (it once copied 0 sectors and
// exited 0); a counted window of it is still planned.
TEST(ImageHugeVolume, IsRefusedWithAMessageNotCopiedAsNothing) {
  if (!testing::HaveFixture("lvmhuge-pv.img")) GTEST_SKIP() << "lvmhuge-pv.img not built";
  const std::string pv = FixturePath("lvmhuge-pv.img");
  testing::TempDir dir;
  const auto file = (dir / "copy.img").string();
  const auto run = RunFerrox("--no-drives --image " + Quoted(pv) + " image " + Quoted(pv + ",lvhuge") +
                             " --to-file " + Quoted(file));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find(std::string(kWindowTooLargeText)), std::string::npos) << run.err;
  // Neither the copy nor its default map may be left behind, since the size is refused before any
  // output is created.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(file + ".map"));
}

}  // namespace
}  // namespace ferrox
