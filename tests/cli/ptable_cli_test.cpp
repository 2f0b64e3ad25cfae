// `ferrox ptable` on copies of tool-made images: backup, restore and
// rebuild, which write only with --yes and otherwise say what they would
// write and exit 1.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::RunCommand;
using testing::RunFerrox;

// Wraps the text in single quotes so that the shell takes it as one word, whatever blanks or
// dollar signs it holds. The text itself must not contain a single quote, which would end the
// quoting early.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class PtableCommand : public ::testing::Test {
 protected:
  // Gives each test its own copy of the image in a fresh temporary directory, so writes made with
  // --yes do not reach the shared fixture. --sparse=always keeps runs of zeros as holes, and a
  // skip here keeps the test body from running.
  void SetUp() override {
    if (!testing::HaveFixture("ptable-rebuild.img")) GTEST_SKIP() << "no partition-table fixtures";
    disk_ = (dir_ / "disk.img").string();
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quoted(testing::FixturePath("ptable-rebuild.img")) + " " +
                         Quoted(disk_)),
              0);
  }
  std::string Options() const { return "--no-drives --quiet --image " + Quoted(disk_) + " "; }
  // Reads the table with sfdisk rather than with the program under test, so a restored or rebuilt
  // table is judged by an independent reader.
  std::string Table() const {
    std::string out;
    RunCommand("sfdisk -d " + Quoted(disk_) + " 2>/dev/null", &out);
    return out;
  }
  // The line from sha256sum also holds the path, so two results compare equal only for the same
  // disk_ with the same bytes.
  std::string Sum() const {
    std::string out;
    RunCommand("sha256sum " + Quoted(disk_), &out);
    return out;
  }
  // Wipes the MBR in sector 0 and three sectors inside the extended partition, which starts at
  // 26624. conv=notrunc matters: without it dd would cut the image off after the sector it writes.
  void ZeroTables() const {
    for (const int sector : {0, 26624, 36864, 49152}) {
      ASSERT_EQ(RunCommand("dd if=/dev/zero of=" + Quoted(disk_) + " bs=512 count=1 conv=notrunc status=none seek=" +
                           std::to_string(sector)),
                0);
    }
  }

  testing::TempDir dir_;
  std::string disk_;
};

TEST_F(PtableCommand, BackupThenRestoreWithYesBringsTheTableBack) {
  const std::string original = Table();
  const std::string file = (dir_ / "disk.bak").string();
  const auto backup = RunFerrox(Options() + "ptable backup " + Quoted(disk_) + " " + Quoted(file));
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_EQ(backup.err, "");
  // The backup has to be taken before this, and the checksum after it, since that checksum is the
  // state the dry run must leave untouched.
  ZeroTables();
  const std::string zeroed = Sum();

  const auto dry = RunFerrox(Options() + "ptable restore " + Quoted(disk_) + " " + Quoted(file));
  EXPECT_EQ(dry.status, 1);
  EXPECT_NE(dry.out.find("would write 16 sectors"), std::string::npos) << dry.out;
  // The row pairs a sector with its byte offset: 36864 * 512 = 18874368. It is one of the sectors
  // ZeroTables wiped.
  EXPECT_NE(dry.out.find("\n36864\t18874368\n"), std::string::npos) << dry.out;
  EXPECT_EQ(Sum(), zeroed);

  const auto restore = RunFerrox(Options() + "ptable restore " + Quoted(disk_) + " " + Quoted(file) + " --yes");
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(Table(), original);
}

TEST_F(PtableCommand, RefusalsAndFailuresSayWhyAndExit1) {
  const std::string file = (dir_ / "disk.bak").string();
  ASSERT_EQ(RunFerrox(Options() + "ptable backup " + Quoted(disk_) + " " + Quoted(file)).status, 0);
  const std::string sum = Sum();
  struct Case {
    std::string arguments;
    std::string err;
  };
  // In order: a backup file that does not exist, a disk image given as the backup file, a
  // partition given where a whole disk is needed, and a target that is the source itself. Both
  // restores carry --yes, so their exit status 1 cannot come from a missing confirmation.
  const Case cases[] = {
      {"ptable restore " + Quoted(disk_) + " " + Quoted(disk_ + ".none") + " --yes", "error: open file error!\n"},
      {"ptable restore " + Quoted(disk_) + " " + Quoted(disk_) + " --yes", "error: 恢复失败\n"},
      {"ptable backup " + Quoted(disk_ + ",Partition0") + " " + Quoted(file), "error: 请正确选择磁盘\n"},
      {"ptable backup " + Quoted(disk_) + " " + Quoted(disk_), "error: 目标与源重叠，请重新选择目标\n"},
  };
  for (const auto& c : cases) {
    const auto run = RunFerrox(Options() + c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments;
    EXPECT_EQ(run.err, c.err) << c.arguments;
  }
  // One checksum after the loop covers all the cases: none of them may have changed the disk, not
  // even the restores with --yes.
  EXPECT_EQ(Sum(), sum);
}

TEST_F(PtableCommand, RebuildShowsTheTableAndWritesItOnlyWithYes) {
  const std::string original = Table();
  ZeroTables();
  const std::string zeroed = Sum();
  const std::string scan = "--find-partitions " + Quoted(disk_ + ":sector") + " ";
  const auto dry = RunFerrox(Options() + scan + "ptable rebuild " + Quoted(disk_));
  EXPECT_EQ(dry.status, 1);
  // The extended partition takes slot 4 and covers sectors 26624 up to 26624 + 55296 = 81920,
  // which encloses the wiped sectors 36864 and 49152.
  EXPECT_NE(dry.out.find("4\t扩展分区\t\t26624\t55296\t0x0F\t\n"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("7\t逻辑分区\t"), std::string::npos) << dry.out;
  EXPECT_NE(dry.err.find("add --yes to write"), std::string::npos) << dry.err;
  EXPECT_EQ(Sum(), zeroed);

  const auto run = RunFerrox(Options() + scan + "--json ptable rebuild " + Quoted(disk_) + " --yes");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(R"({"slot":5,"role":"logical",)"), std::string::npos) << run.out;
  // The same table but for the extended partition's type (0x0F for 5) and
  // the disk signature, which was zeroed with sector 0.
  std::string expected = original;
  // Both replacements keep the length: 7 characters with the newline here, 10 for the signature
  // below. If the dump lacked either text, find would return npos and replace would throw, failing
  // the test.
  expected.replace(expected.find("type=5\n"), 7, "type=f\n");
  expected.replace(expected.find("0x7ab1e001"), 10, "0x00000000");
  EXPECT_EQ(Table(), expected);
}

TEST_F(PtableCommand, RebuildLeavesOutWhatIsSkippedAndTakesInRegionsOnlyWhenAsked) {
  ZeroTables();
  const std::string scan = "--find-partitions " + Quoted(disk_ + ":sector") + " ";
  // The region starts at sector 100 and is 50 sectors long, the two numbers looked for in the rows
  // below.
  const std::string region = "--region " + Quoted(disk_ + ":100:50") + " ";
  // Three file systems left: primaries only; the region overlaps nothing
  // but stays out unless named, and then is a fourth primary.
  const std::string skip = "--skip Partition3-scannormal --skip Partition4-scannormal --skip Partition5-scannormal ";
  const auto dry = RunFerrox(Options() + region + scan + "ptable rebuild " + Quoted(disk_) + " " + skip);
  EXPECT_EQ(dry.status, 1) << dry.err;
  EXPECT_EQ(dry.out.find("逻辑分区"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("\t100\t"), std::string::npos) << dry.out;
  const auto with = RunFerrox(Options() + region + scan + "ptable rebuild " + Quoted(disk_) + " " + skip +
                              "--include " + Quoted("Region 0 on " + disk_));
  // Once included, the region is listed in slot 1 with type 0x83. With the three file systems that
  // are left it fills the four primary slots of an MBR, so no extended partition is needed.
  EXPECT_NE(with.out.find("1\t主分区\tRegion 0 on " + disk_ + "\t100\t50\t0x83"), std::string::npos) << with.out;
  // A --skip name that matches nothing is a usage error with status 2, unlike the status 1 of a
  // dry run.
  const auto unknown = RunFerrox(Options() + "ptable rebuild " + Quoted(disk_) + " --skip nothing");
  EXPECT_EQ(unknown.status, 2);
}

}  // namespace
}  // namespace ferrox
