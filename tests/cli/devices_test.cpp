/*
 * Runs the ferrox binary's devices command, and info on LVM nodes, and compares stdout, stderr and
 * exit status with exact texts. Most runs go through RunFerrox, which drops the table header, so a
 * row can be expected at offset 0 of the output. Tests that need a prebuilt fixture or LVM images
 * skip when these are not available, while the others make their own file or need none. Sizes are
 * checked both as rounded text and as exact JSON numbers, because small images round to the same
 * text.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_env.h"
#include "tests/volumes/lvm_test_images.h"

namespace ferrox {
namespace {

using testing::RunFerrox;

TEST(CliDevices, ListsAnImageWithItsSize) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img was not built";
  const auto image = testing::FixturePath("mbr-ext4.img");
  const auto text = RunFerrox("--no-drives --image " + image + " devices");
  EXPECT_EQ(text.status, 0) << text.err;
  // Finding the row at offset 0 also proves that nothing is printed before it. The 67108864 bytes
  // are 0.0625 GB, which rounds to 0.1.
  EXPECT_EQ(text.out.find(image + "\t\t\t0\t0.1 GB\n"), 0u) << text.out;

  const auto json = RunFerrox("--no-drives --image " + image + " --json devices");
  EXPECT_EQ(json.out.find("{\"depth\":0,\"columns\":[\"" + image + "\",\"\",\"\",\"0\",\"0.1 GB\"],\"kind\":\"source\","
                          "\"size_bytes\":67108864,\"start_sector\":0}\n"),
            0u)
      << json.out;
}

TEST(CliDevices, PartitionsAreIndentedUnderTheirImage) {
  if (!testing::HaveFixture("mbr-ext4.img")) GTEST_SKIP() << "fixture mbr-ext4.img was not built";
  const auto image = testing::FixturePath("mbr-ext4.img");
  const auto text = RunFerrox("--no-drives --image " + image + " devices");
  // Stops here when no line is indented, so a missing partition is reported as such and not as
  // several text mismatches.
  ASSERT_NE(text.out.find("\n  "), std::string::npos) << "no partition under " << image;
  // One 0x83 partition at sector 2048 of 100352 sectors holding ext4.
  EXPECT_NE(text.out.find("\n  Partition0\t"), std::string::npos) << text.out;
  // 100352 sectors of 512 bytes are 51380224 bytes, about 0.048 GB, so the text shows 0.0 GB and
  // only the JSON check below pins the size.
  EXPECT_NE(text.out.find("\tEXT4\t2048 sectors\t0.0 GB\n"), std::string::npos) << text.out;
  const auto json = RunFerrox("--no-drives --image " + image + " --json devices");
  EXPECT_NE(json.out.find("{\"depth\":1,\"columns\":[\"Partition0\","), std::string::npos) << json.out;
  // The exact numbers beside the rounded texts: 100352 sectors from 2048.
  EXPECT_NE(json.out.find("\"EXT4\",\"2048 sectors\",\"0.0 GB\"],\"kind\":\"partition\","
                          "\"size_bytes\":51380224,\"start_sector\":2048}"),
            std::string::npos)
      << json.out;
}

TEST(CliDevices, ImagesInTheOrderGivenAndRefusedTwice) {
  if (!testing::HaveFixture("mbr-ext4.img") || !testing::HaveFixture("ext4-whole.img")) {
    GTEST_SKIP() << "fixtures were not built";
  }
  const auto first = testing::FixturePath("ext4-whole.img");
  const auto second = testing::FixturePath("mbr-ext4.img");
  const auto run = RunFerrox("--no-drives --image " + first + " --image " + second + " --image " + first + " devices");
  // The third open is refused with the open-image command's message; the
  // tree is still printed.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "error: 已经加载此文件\n");
  // The tab after the path ties the match to a full first column, so a longer path that merely
  // starts the same does not count.
  const auto firstAt = run.out.find(first + "\t");
  const auto secondAt = run.out.find(second + "\t");
  ASSERT_NE(firstAt, std::string::npos) << run.out;
  ASSERT_NE(secondAt, std::string::npos) << run.out;
  EXPECT_LT(firstAt, secondAt);
  // Searching on from just past the first match shows that the refused image did not get a second
  // row.
  EXPECT_EQ(run.out.find(first + "\t", firstAt + 1), std::string::npos) << run.out;
}

// One file given twice under different spellings (relative, "./",
// absolute, through a symbolic link) is one source: the second is refused.
TEST(CliDevices, AnImageSpeltTwiceIsRefused) {
  testing::TempDir dir;
  const std::string folder = dir.path().string();
  // A 1 MiB file of zeros is enough, as the test is about the identity of the file and not its
  // content; it is listed with 0.0 GB.
  ASSERT_EQ(testing::RunCommand("cd '" + folder + "' && truncate -s 1M a.img && ln -s a.img link.img"), 0);
  // The last spelling leaves the folder and comes back in by its name, so it differs as text but
  // reaches the same file.
  const std::vector<std::string> spellings = {"./a.img", folder + "/a.img", "link.img",
                                              "../" + dir.path().filename().string() + "/a.img"};
  for (const std::string& second : spellings) {
    SCOPED_TRACE(second);
    const auto errPath = (dir / "stderr.txt").string();
    std::string out;
    // Relative spellings need the binary to start inside the folder, so the command begins with cd
    // and stderr is captured here instead of through RunFerrox.
    const int status =
        testing::RunCommand("cd '" + folder + "' && " + std::string(FERROX_CLI_BINARY) +
                                " --no-drives --no-header --image a.img --image '" + second + "' devices 2>'" + errPath + "'",
                            &out);
    std::ifstream errFile(errPath);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string err((std::istreambuf_iterator<char>(errFile)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "error: 已经加载此文件\n");
    // One row remains, under the first spelling as it was typed and not as an absolute path.
    EXPECT_EQ(out, "a.img\t\t\t0\t0.0 GB\n");
  }
}

// An image that cannot be opened ends with status 1, while a command line that cannot be accepted
// (unknown command, --names value or code page) ends with 2.
TEST(CliDevices, ExitStatuses) {
  const auto missing = RunFerrox("--no-drives --image /nonexistent/x.img devices");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("/nonexistent/x.img"), std::string::npos) << missing.err;
  EXPECT_EQ(RunFerrox("--no-drives --image '' devices").err, "error: 请选择镜像文件\n");
  EXPECT_EQ(RunFerrox("--no-drives --image '' devices").status, 1);
  EXPECT_EQ(RunFerrox("--no-drives no-such-command").status, 2);
  EXPECT_EQ(RunFerrox("--no-drives --names latin devices").status, 2);
  EXPECT_EQ(RunFerrox("--no-drives --codepage NOPE devices").status, 2);
  // With --no-drives and no image there is nothing to list, which counts as success with empty
  // output.
  const auto empty = RunFerrox("--no-drives devices");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
}

// Two physical volumes of one group must share a single LVM node at depth 0, with the volumes at
// depth 1 and the logical volumes at depth 2.
TEST(CliDevices, OneLvmNodeForAGroupOverTwoImages) {
  testing::LvmTestImages images;
  if (!images.ok()) GTEST_SKIP() << images.reason();
  const auto run = RunFerrox("--no-drives --image " + images.pv1 + " --image " + images.pv2 + " --json devices");
  EXPECT_EQ(run.status, 0) << run.err;
  ASSERT_NE(run.out.find("\"kind\":\"lvm\""), std::string::npos) << run.out;
  std::size_t lvmNodes = 0;
  // Stepping at by one after each match keeps the search from finding the same node again.
  for (std::size_t at = 0; (at = run.out.find("\"kind\":\"lvm\"", at)) != std::string::npos; ++at) ++lvmNodes;
  EXPECT_EQ(lvmNodes, 1u) << run.out;
  EXPECT_EQ(run.out.find("{\"depth\":0,\"columns\":[\"LVM\","), 0u) << run.out;
  EXPECT_NE(run.out.find("{\"depth\":1,\"columns\":[\"" + images.pv1 + "\",\"1\",\"\",\"0\",\"0.0 GB\"],\"kind\":\"pv\","
                          "\"size_bytes\":16777216,\"start_sector\":0}"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"depth\":1,\"columns\":[\"" + images.pv2 + "\",\"1\",\"\",\"0\",\"0.0 GB\"],\"kind\":\"pv\","
                          "\"size_bytes\":16777216,\"start_sector\":0}"),
            std::string::npos)
      << run.out;

  // The closing brace right after size_bytes is part of the check: a logical volume carries no
  // start_sector in JSON, though its text column reads 2048 sectors.
  EXPECT_NE(run.out.find("{\"depth\":2,\"columns\":[\"lvdata\",\"2\",\"EXT4\",\"2048 sectors\",\"0.0 GB\"],\"kind\":\"lv\","
                          "\"size_bytes\":12582912}"),
            std::string::npos)
      << run.out;

  // A logical volume is named by a physical volume's path, a comma and its own name. This one is
  // reached through pv1, yet its system object row names pv2 twice, each with a semicolon after
  // it.
  const auto lv = RunFerrox("--no-drives --image " + images.pv1 + " --image " + images.pv2 + " info " + images.pv1 +
                            ",lvpair");
  EXPECT_EQ(lv.status, 0) << lv.err;
  EXPECT_EQ(lv.out, "驱动类型\t分区\n名称\tlvpair\n系统对象\t" + images.pv2 + ";" + images.pv2 +
                        ";\n大小\t0G(16384 Sectors)\n扇区大小\t512B\n");

  // A physical volume is reached through the LVM node. Its 16777216 bytes are shown as 16.0 MB
  // here, where the device list rounds them to 0.0 GB, and 16777216 / 512 gives the 32768 sectors.
  const auto info = RunFerrox("--no-drives --image " + images.pv1 + " --image " + images.pv2 + " info LVM," + images.pv2);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out, "驱动类型\t系统文件\n名称\t" + images.pv2 + "\n系统对象\t" + images.pv2 +
                          "\n大小\t16.0 MB (32768 sec)\n");
  // The LVM node itself prints no rows on stdout, even when only one of the two images is open.
  EXPECT_EQ(RunFerrox("--no-drives --image " + images.pv1 + " info LVM").out, "");
}

}  // namespace
}  // namespace ferrox
