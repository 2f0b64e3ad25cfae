/*
 * Runs the ferrox command on fixture disk images and checks which file systems a partition scan
 * turns up. The scan is reached by two routes: the find-partitions command prints its finds, while
 * the global --find-partitions option prepares them for another command, which then addresses a
 * find as the source, a comma and its name. Expected starts and sizes are written in the tests or
 * read from a truth file, and a marker file inside a file system proves that the right one was
 * opened. A test is skipped when its fixture has not been built.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/cli/cli_run.h"

namespace ferrox::testing {
namespace {

// The single quotes keep spaces and parentheses, as in the name data (2), away from the shell. The
// text must hold no single quote of its own.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A closing newline adds no empty last line, and empty text gives no lines, so row counts can be
// compared exactly.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// "START SECTORS MARKER" of each file system the builder made on `image`.
struct Made {
  // Kept as text so they can be pasted into the expected JSON and a dd command; only the size
  // check turns sectors into a number.
  std::string start, sectors, marker;
};
// Entries come back in the order of the truth file, which the row-by-row checks rely on. An
// unreadable file or an image it does not list gives an empty result.
std::vector<Made> MadeOn(const std::string& image) {
  std::vector<Made> made;
  std::ifstream in(FixturePath("lostpart-truth.txt"));
  std::string name, start, sectors, fsName, label, marker, truncated;
  // Seven fields are read per record to stay aligned, though the file system name, label and
  // truncated flag are dropped. They are split at white space, so a label in the truth file must
  // not contain a space.
  while (in >> name >> start >> sectors >> fsName >> label >> marker >> truncated) {
    if (name == image) made.push_back({start, sectors, marker});
  }
  return made;
}

TEST(FindPartitionsCli, SectorModeListsEveryFileSystemOnceWithItsStart) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  const std::string image = FixturePath("lost-zeroed.img");
  const auto run = RunFerrox("--no-drives --image " + Quoted(image) + " find-partitions " + Quoted(image) +
                             " --mode sector");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{
                                "  Partition0-scannormal\t\tEXT4\t2048 sectors\t21.0 MB",
                                "  Partition1-scannormal\t\tEXT4\t45001 sectors\t25.1 MB",
                                "  Partition2-scannormal\t\tEXT4\t96390 sectors\t31.1 MB",
                            }));
}

TEST(FindPartitionsCli, JsonGivesExactSizesAndMarksTheTruncatedFind) {
  if (!HaveFixture("lost-odd.img")) GTEST_SKIP() << "fixture not built";
  const std::string image = FixturePath("lost-odd.img");
  const auto run = RunFerrox("--no-drives --json --image " + Quoted(image) + " find-partitions " + Quoted(image) +
                             " --mode sector");
  ASSERT_EQ(run.status, 0) << run.err;
  auto lines = Lines(run.out);
  const auto made = MadeOn("lost-odd.img");
  // The rows, then the closing count of what could not be read.
  ASSERT_EQ(lines.size(), made.size() + 1);
  EXPECT_EQ(lines.back(), "{\"summary\":{\"unreadable\":0}}");
  // With the summary row gone, lines[i] and made[i] stand for the same find.
  lines.pop_back();
  for (std::size_t i = 0; i < made.size(); ++i) {
    // The truth file counts sectors of 512 bytes and the JSON reports bytes, so 2048 sectors would
    // have to appear as 1048576.
    const std::uint64_t bytes = std::stoull(made[i].sectors) * 512;
    EXPECT_NE(lines[i].find("\"start_sector\":" + made[i].start), std::string::npos) << lines[i];
    EXPECT_NE(lines[i].find("\"size_bytes\":" + std::to_string(bytes)), std::string::npos) << lines[i];
  }
  EXPECT_EQ(lines[0].find("truncated"), std::string::npos);
  EXPECT_NE(lines[1].find("\"truncated\":true"), std::string::npos);

  // The truncated flag must also survive into the device list when the scan comes from the global
  // option. The finds are rows 1 and 2 there, against 0 and 1 above.
  const auto devices = RunFerrox("--no-drives --json --image " + Quoted(image) + " --find-partitions " +
                                 Quoted(image + ":sector") + " devices");
  ASSERT_EQ(devices.status, 0) << devices.err;
  const auto rows = Lines(devices.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].find("truncated"), std::string::npos);
  EXPECT_NE(rows[2].find("\"truncated\":true"), std::string::npos) << rows[2];
}

// The global option runs the scan before the command, so the finds can be
// named; each one opens its own file system.
TEST(FindPartitionsCli, FindsNamedAfterTheGlobalScanOpenTheirOwnFiles) {
  struct Case {
    const char* image;
    const char* option;  // after the source
    std::string parent;  // "" : the image path
    std::vector<std::pair<std::string, std::string>> findAndMarker;
  };
  // Numbers in the names count the finds of one scan. The file system at 96390 is
  // Partition2-scannormal in sector mode but Partition1-scannormal here, because the cylinder scan
  // passes over the one at 45001: 96390 is 6 × 255 × 63, while 45001 is no multiple of 255 × 63.
  // Two finds that would both be called data are told apart by the added (2).
  const std::vector<Case> cases = {
      {"lost-zeroed.img", ":cylinder:255", "", {{"Partition0-scannormal", "at-2048.txt"}, {"Partition1-scannormal", "at-96390.txt"}}},
      {"lost-labels.img", ":sector", "", {{"data", "at-2048.txt"}, {"data (2)", "at-28672.txt"}}},
      {"lost-gpt.img", ":sector", "", {{"Partition0-scannormal", "at-2048.txt"}, {"Partition1-scannormal", "at-34816.txt"}}},
      {"lost-pv.img", ":sector", ":Partition0", {{"Partition0-scan", "at-20480.txt"}}},
  };
  for (const auto& c : cases) {
    if (!HaveFixture(c.image)) GTEST_SKIP() << "fixture not built";
    const std::string image = FixturePath(c.image);
    // For lost-pv.img this is PATH:Partition0. A colon then adds the scan mode, and a comma adds
    // the find, giving PATH:Partition0,Partition0-scan.
    const std::string source = image + c.parent;
    for (const auto& [find, marker] : c.findAndMarker) {
      SCOPED_TRACE(std::string(c.image) + " " + find);
      const auto run = RunFerrox("--no-drives --quiet --image " + Quoted(image) + " --find-partitions " +
                                 Quoted(source + c.option) + " ls " + Quoted(source + "," + find));
      ASSERT_EQ(run.status, 0) << run.err;
      const auto lines = Lines(run.out);
      ASSERT_EQ(lines.size(), 2u) << run.out;  // the marker and lost+found
      // The marker's name carries the start sector of its file system, so a find that opened a
      // neighbour's files would show the wrong name. The file name ends at the first tab of the
      // row.
      EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), marker);
    }
  }
}

// A find is imaged like any partition, on a disk and on a physical volume:
// the copy equals what dd reads at its start for its size.
TEST(FindPartitionsCli, FindsAreImagedToTheirStretch) {
  struct Case {
    const char* image;
    const char* parent;  // after the image path
    const char* find;
  };
  for (const Case& c : {Case{"lost-labels.img", "", "data (2)"}, Case{"lost-pv.img", ":Partition0", "Partition0-scan"}}) {
    SCOPED_TRACE(c.image);
    if (!HaveFixture(c.image)) GTEST_SKIP() << "fixture not built";
    TempDir out;
    const std::string image = FixturePath(c.image);
    const std::string copy = (out / "find.img").string();
    const auto run = RunFerrox("--no-drives --quiet --image " + Quoted(image) + " --find-partitions " +
                               Quoted(image + c.parent + ":sector") + " image " +
                               Quoted(image + c.parent + "," + c.find) + " --to-file " + Quoted(copy));
    ASSERT_EQ(run.status, 0) << run.err;
    std::string start, sectors;
    // The last row wins, which suits the finds chosen above: for lost-labels.img that is data (2),
    // whose marker puts it at 28672.
    for (const Made& made : MadeOn(c.image)) start = made.start, sectors = made.sectors;
    // The start counts from the first sector of the image file, even for the find inside a
    // physical volume, so dd can read the image directly. The pipeline returns the status of cmp,
    // which is 0 only if both bytes and length agree.
    EXPECT_EQ(RunCommand("dd if=" + Quoted(image) + " bs=512 skip=" + start + " count=" + sectors +
                         " status=none | cmp -s - " + Quoted(copy)),
              0);
  }
}

// The option has already registered the finds when the command scans the same image in the same
// mode, so there is nothing new to print. The text form has no summary row, hence fully empty
// output.
TEST(FindPartitionsCli, RunningTwiceAddsNothingTheSecondTime) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  const std::string image = FixturePath("lost-zeroed.img");
  const auto run = RunFerrox("--no-drives --image " + Quoted(image) + " --find-partitions " + Quoted(image + ":sector") +
                             " find-partitions " + Quoted(image) + " --mode sector");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(FindPartitionsCli, FindsShowInTheDeviceTreeAsScanned) {
  if (!HaveFixture("lost-labels.img")) GTEST_SKIP() << "fixture not built";
  const std::string image = FixturePath("lost-labels.img");
  const auto run =
      RunFerrox("--no-drives --json --image " + Quoted(image) + " --find-partitions " + Quoted(image + ":sector") + " devices");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u);
  for (int i : {1, 2}) EXPECT_NE(lines[i].find("\"kind\":\"scanned\""), std::string::npos) << lines[i];
}

// The exit status tells the refusals apart: 1 for a source that cannot be found, 2 for a mode
// value the command line does not accept.
TEST(FindPartitionsCli, UnknownSourceAndBadOptionAreRefused) {
  if (!HaveFixture("lost-zeroed.img")) GTEST_SKIP() << "fixture not built";
  const std::string image = FixturePath("lost-zeroed.img");
  const auto unknown = RunFerrox("--no-drives --image " + Quoted(image) + " find-partitions /no/such.img");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no disk or physical volume named /no/such.img"), std::string::npos) << unknown.err;
  const auto mode = RunFerrox("--no-drives --image " + Quoted(image) + " find-partitions " + Quoted(image) +
                              " --mode deep");
  EXPECT_EQ(mode.status, 2);
}

}  // namespace
}  // namespace ferrox::testing
