// `ls` and `recover` on logical volumes, checked against The Sleuth Kit and
// debugfs run on the bytes of the same logical volume (the builder keeps a
// copy of each as lvm-fs-LV.img).
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;
using testing::RunCommand;

struct LvmCase {
  const char* logicalVolume;
  std::vector<const char*> images;  // the physical volumes' images, the first one listing the volume
  const char* pvSuffix;             // after the first image's path in the volume's name
};

void PrintTo(const LvmCase& c, std::ostream* out) {
  *out << c.logicalVolume << " on";
  for (const char* image : c.images) *out << " " << image;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string ImageOptions(const LvmCase& c) {
  std::string options = "--no-drives --quiet";
  for (const char* image : c.images) options += " --image " + Quoted(FixturePath(image));
  return options;
}

std::string VolumeName(const LvmCase& c) {
  return FixturePath(c.images.front()) + c.pvSuffix + "," + c.logicalVolume;
}

std::string VolumeBytes(const LvmCase& c) { return FixturePath(std::string("lvm-fs-") + c.logicalVolume + ".img"); }

bool Missing(const LvmCase& c, std::string* which) {
  std::vector<std::string> needed(c.images.begin(), c.images.end());
  needed.push_back(std::string("lvm-fs-") + c.logicalVolume + ".img");
  for (const auto& name : needed) {
    if (!HaveFixture(name)) {
      *which = name;
      return true;
    }
  }
  return false;
}

bool HaveTool(const char* tool) { return RunCommand(std::string("command -v ") + tool + " >/dev/null") == 0; }

// path -> "d inode" / "f inode", from `ferrox ls -r` (columns: path, kind
// text, size, time, inode).
std::map<std::string, std::string> ListedByFerrox(const std::string& output) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    if (fields.size() != 5) continue;
    const bool folder = fields[1].find("文件夹") != std::string::npos;
    rows[fields[0].substr(1)] = std::string(folder ? "d " : "f ") + fields[4];
  }
  return rows;
}

// The same from `fls -r -p` (allocated entries only).
std::map<std::string, std::string> ListedByFls(const std::string& image) {
  std::map<std::string, std::string> rows;
  std::string output;
  RunCommand("fls -r -p " + Quoted(image) + " 2>/dev/null", &output);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.find('*') < tab) continue;
    const std::string path = line.substr(tab + 1);
    if (path.rfind("$OrphanFiles", 0) == 0) continue;
    const auto space = line.find(' ');
    const std::string inode = line.substr(space + 1, line.find(':') - space - 1);
    rows[path] = std::string(line[0] == 'd' ? "d " : "f ") + inode;
  }
  return rows;
}

// path<TAB>size<TAB>sha256 of every regular file below `dir` (lost+found
// left out), with the spaces of the paths shown as export names them.
std::string Manifest(const std::string& dir) {
  std::string output;
  RunCommand("cd " + Quoted(dir) +
                 " && find . -mindepth 1 -type f -printf '%P\\n' | grep -v '^lost+found/' | LC_ALL=C sort | "
                 "while IFS= read -r p; do printf '%s\\t%s\\t%s\\n' \"$(printf '%s' \"$p\" | tr ' ' _)\" "
                 "\"$(stat -c %s \"$p\")\" \"$(sha256sum <\"$p\" | cut -d' ' -f1)\"; done | LC_ALL=C sort",
             &output);
  return output;
}

class CliLogicalVolume : public ::testing::TestWithParam<LvmCase> {};

// `ls -r` lists every entry fls finds in the volume's bytes, with the same
// inode numbers and kinds.
TEST_P(CliLogicalVolume, LsAgreesWithFls) {
  const LvmCase& c = GetParam();
  std::string missing;
  if (Missing(c, &missing)) GTEST_SKIP() << missing << " not built";
  if (!HaveTool("fls")) GTEST_SKIP() << "fls not installed";
  const auto run = testing::RunFerrox(ImageOptions(c) + " ls " + Quoted(VolumeName(c)) + " / -r");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto listed = ListedByFerrox(run.out);
  const auto expected = ListedByFls(VolumeBytes(c));
  ASSERT_GT(expected.size(), 5u);
  EXPECT_EQ(listed, expected);
}

// `recover VOLUME /` writes the tree debugfs dumps from the volume's
// bytes, byte for byte, and exits 0.
TEST_P(CliLogicalVolume, RecoverAgreesWithDebugfs) {
  const LvmCase& c = GetParam();
  std::string missing;
  if (Missing(c, &missing)) GTEST_SKIP() << missing << " not built";
  if (!HaveTool("debugfs")) GTEST_SKIP() << "debugfs not installed";
  testing::TempDir out;
  const std::string ours = (out / "ours").string();
  const std::string theirs = (out / "theirs").string();
  const auto run =
      testing::RunFerrox(ImageOptions(c) + " recover " + Quoted(VolumeName(c)) + " / --out " + Quoted(ours));
  ASSERT_EQ(run.status, 0) << run.err;
  RunCommand("mkdir -p " + Quoted(theirs) + " && debugfs -R " + Quoted("rdump / " + theirs) + " " +
             Quoted(VolumeBytes(c)) + " >/dev/null 2>&1");
  const std::string expected = Manifest(theirs);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(Manifest(ours), expected);
}

INSTANTIATE_TEST_SUITE_P(Volumes, CliLogicalVolume,
                         ::testing::Values(LvmCase{"lvsingle", {"lvm-single.img"}, ""},
                                           LvmCase{"lvmbr", {"lvm-mbr.img"}, ":Partition0"},
                                           LvmCase{"lvspan", {"lvm-pair-a.img", "lvm-pair-b.img"}, ""},
                                           LvmCase{"lvstripe", {"lvm-pair-a.img", "lvm-pair-b.img"}, ""},
                                           LvmCase{"lvmany", {"lvm-pair-a.img", "lvm-pair-b.img"}, ""}),
                         [](const auto& info) { return std::string(info.param.logicalVolume); });

// The whole process opens the images of a logical volume for reading only
// while it lists and recovers it (seen by strace, whatever path the open
// takes).
TEST(CliLogicalVolumeOpens, ImagesAreOpenedReadOnly) {
  const LvmCase c{"lvspan", {"lvm-pair-a.img", "lvm-pair-b.img"}, ""};
  std::string missing;
  if (Missing(c, &missing)) GTEST_SKIP() << missing << " not built";
  if (!HaveTool("strace") || RunCommand("strace -o /dev/null true") != 0) GTEST_SKIP() << "strace cannot run here";
  testing::TempDir out;
  for (const std::string& command :
       {" ls " + Quoted(VolumeName(c)) + " / -r", " recover " + Quoted(VolumeName(c)) + " / --out " +
                                                      Quoted((out / "dir").string())}) {
    SCOPED_TRACE(command);
    const std::string trace = (out / "trace").string();
    // The leak checker of a sanitizer build cannot run under ptrace.
    ASSERT_EQ(RunCommand("ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat -o " + Quoted(trace) + " " +
                         FERROX_CLI_BINARY + " " + ImageOptions(c) + command + " >/dev/null 2>&1"),
              0);
    for (const char* image : c.images) {
      std::string opens;
      RunCommand("grep -F " + Quoted(FixturePath(image)) + " " + Quoted(trace), &opens);
      EXPECT_NE(opens.find("O_RDONLY"), std::string::npos) << image << " never opened";
      EXPECT_EQ(opens.find("O_RDWR"), std::string::npos) << opens;
      EXPECT_EQ(opens.find("O_WRONLY"), std::string::npos) << opens;
    }
  }
}

}  // namespace
}  // namespace ferrox
