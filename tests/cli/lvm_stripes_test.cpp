#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tests/cli/cli_run.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

using testing::RunFerrox;

std::string Shell(const std::string& command) {
  std::string output;
  testing::RunCommand(command, &output);
  return output;
}

// The physical volumes of tests/fixtures/make-lvm-stripes.sh, opened as two
// images; logical volumes are named under the first, which lists them.
struct StripedImages {
  std::string a = testing::FixturePath("striped-a.img");
  std::string b = testing::FixturePath("striped-b.img");
  std::string Run(const std::string& command, const std::string& volume, int* status = nullptr,
                  std::string* err = nullptr) const {
    const auto run = RunFerrox("--no-drives --image '" + a + "' --image '" + b + "' " + command + " '" + a + "," +
                               volume + "' " + (command == "recover" ? "/ --out " : "/ -r"));
    if (status) *status = run.status;
    if (err) *err = run.err;
    return run.out;
  }
};

std::set<std::string> LinesOf(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

// `ls -r` of each striped volume lists exactly what fls -r -p finds in the
// bytes the volume was written with, and `recover` writes every file of
// the source tree byte for byte.
TEST(CliStripedVolume, ListsAndExportsWhatWasWritten) {
  if (!testing::HaveFixture("striped-a.img")) GTEST_SKIP() << "no loop device or LVM2 tools: not built";
  const StripedImages images;
  for (const std::string name : {"lvstriped", "lvmixed"}) {
    SCOPED_TRACE(name);
    int status = -1;
    std::string err;
    const std::string listing = images.Run("ls", name, &status, &err);
    EXPECT_EQ(status, 0) << err;
    std::set<std::string> paths;
    for (const auto& line : LinesOf(listing)) paths.insert(line.substr(0, line.find('\t')));
    const auto reference = LinesOf(Shell("fls -r -p '" + testing::FixturePath("striped-" + name + ".ref") +
                                         "' | grep -v '\\$OrphanFiles' | cut -f2 | sed 's|^|/|'"));
    ASSERT_GT(reference.size(), 150u);
    EXPECT_EQ(paths, reference);

    testing::TempDir out;
    const std::string dir = (out / "dir").string();
    const auto run = RunFerrox("--no-drives --image '" + images.a + "' --image '" + images.b + "' recover '" +
                               images.a + "," + name + "' / --out '" + dir + "'");
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string manifest = Shell(
        "cd '" + dir + "' && find . -mindepth 1 -type f -printf '%P\\n' | grep -v '^lost+found/' | LC_ALL=C sort | "
        "while IFS= read -r p; do printf '%s\\t%s\\t%s\\n' \"$p\" \"$(stat -c %s \"$p\")\" "
        "\"$(sha256sum <\"$p\" | cut -d' ' -f1)\"; done");
    EXPECT_EQ(manifest, Shell("cat '" + testing::FixturePath("striped-tree.sha256") + "'"));
  }
}

// A segment that keeps no data of its own is refused with a message and
// exit 1, and nothing is listed.
TEST(CliStripedVolume, RefusesAZeroSegment) {
  if (!testing::HaveFixture("striped-a.img")) GTEST_SKIP() << "no loop device or LVM2 tools: not built";
  const StripedImages images;
  int status = -1;
  std::string err;
  const std::string listing = images.Run("ls", "lvzero", &status, &err);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(listing, "");
  EXPECT_NE(err.find("error: 逻辑卷lvzero的段类型zero不支持读取\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace ferrox
