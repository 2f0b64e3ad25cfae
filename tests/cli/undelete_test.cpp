#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_run.h"
#include "tests/scans/undelete_test_support.h"
#include "tests/support/test_env.h"

// `ferrox undelete` on losses the kernel made through a mount (and one made
// the same way with debugfs), checked against the manifest of every file
// as it was before the loss.
namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;
using testing::ManifestEntry;
using testing::RunFerrox;
namespace fs = std::filesystem;

testing::CliRun Undelete(const std::string& image, const fs::path& out, const std::string& options = "") {
  const std::string path = FixturePath(image);
  return RunFerrox("--no-drives --quiet --json --image '" + path + "' undelete '" + path + "' --out '" + out.string() +
                   "' " + options);
}

// Every file below `dir`, by its path relative to it.
std::vector<std::string> FilesBelow(const fs::path& dir) {
  std::vector<std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() || entry.is_symlink()) files.push_back(fs::relative(entry.path(), dir).string());
  }
  return files;
}

// Nothing in the output holds bytes no file of the volume ever held.
void ExpectOnlyKnownContents(const fs::path& out, const std::vector<ManifestEntry>& manifest) {
  std::set<std::string> sums;
  for (const ManifestEntry& e : manifest) sums.insert(e.sha256);
  for (const std::string& file : FilesBelow(out)) {
    EXPECT_EQ(sums.count(testing::Sha256Of((out / file).string())), 1u) << file << " holds bytes of no lost file";
  }
}

std::uint64_t SummaryCount(const std::string& json, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  const auto at = json.find(tag, json.find("{\"summary\""));
  return at == std::string::npos ? ~0ull : std::stoull(json.substr(at + tag.size()));
}

class KernelLoss : public ::testing::TestWithParam<const char*> {};

// A folder tree removed with rm -rf through a mount, nothing written
// after it: every file that had data comes back once, byte-exact, at its
// path; none is nameless, none is extra.
TEST_P(KernelLoss, EveryFileComesBackOnceUnderItsPath) {
  const std::string image = GetParam();
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here (needs root, a loop device and mount)";
  testing::TempDir out;
  const auto run = Undelete(image, out.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const auto manifest = testing::LoadManifest(image);
  const testing::TreeCheck check = testing::CheckRecovered(out.path().string(), manifest);
  std::size_t withData = 0;
  for (const ManifestEntry& e : manifest)
    if (e.state == "lost" && e.size != 0) ++withData;
  EXPECT_EQ(check.wrongBytes, 0) << testing::DescribeCheck(check);
  EXPECT_EQ(check.unexpected, 0) << testing::DescribeCheck(check);
  EXPECT_EQ(static_cast<std::size_t>(check.exact), withData) << testing::DescribeCheck(check);
  EXPECT_TRUE(FilesBelow(out / "lost+found").empty());
  EXPECT_EQ(SummaryCount(run.out, "written_whole"), withData) << run.out;
  EXPECT_EQ(SummaryCount(run.out, "names_none"), 0u) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Undelete, KernelLoss,
                         ::testing::Values("undel-ext4.img", "undel-ext3.img", "undel-ext4-1k.img",
                                           "undel-ext3-1k.img"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

class ReusedLoss : public ::testing::TestWithParam<const char*> {};

// New data written over part of the freed space (one big file, many small
// ones reusing the inodes, or a file written by debugfs): no find whose
// blocks hold other data now is written as good, each is listed with its
// count, and the run says it was done only in part. With --include-damaged
// they go below damaged/, and the clean tree stays the same.
TEST_P(ReusedLoss, NothingIsWrittenAsGoodThatHoldsOtherData) {
  const std::string image = GetParam();
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here (needs root, a loop device and mount)";
  const auto manifest = testing::LoadManifest(image);
  const auto reused = testing::LoadReused(image);
  ASSERT_FALSE(reused.empty());
  testing::TempDir out;
  const auto run = Undelete(image, out.path());
  EXPECT_EQ(run.status, 1) << run.err;
  const testing::TreeCheck check = testing::CheckRecovered(out.path().string(), manifest);
  EXPECT_EQ(check.wrongBytes, 0) << testing::DescribeCheck(check);
  EXPECT_EQ(check.unexpected, 0) << testing::DescribeCheck(check);
  for (const std::string& path : reused) EXPECT_FALSE(fs::exists(out / path)) << path << " was written";
  ExpectOnlyKnownContents(out.path(), manifest);
  // Each listed find with reused blocks says how many.
  std::size_t listed = 0;
  for (std::size_t at = run.out.find("\"why_not\":\"blocks reused\""); at != std::string::npos;
       at = run.out.find("\"why_not\":\"blocks reused\"", at + 1)) {
    const std::size_t begin = run.out.rfind('{', at);
    const std::string row = run.out.substr(begin, at - begin);
    EXPECT_EQ(row.find("\"blocks_reused\":0,"), std::string::npos) << row;
    EXPECT_NE(row.find("\"written\":false"), std::string::npos) << row;
    ++listed;
  }
  EXPECT_GE(listed, 1u);
  EXPECT_EQ(SummaryCount(run.out, "skipped_blocks_reused"), listed) << run.out;

  testing::TempDir withDamaged;
  const auto damaged = Undelete(image, withDamaged.path(), "--include-damaged");
  EXPECT_EQ(damaged.status, 1) << damaged.err;
  EXPECT_EQ(testing::CheckRecovered(withDamaged.path().string(), manifest).exact, check.exact);
  for (const std::string& path : reused) EXPECT_FALSE(fs::exists(withDamaged / path)) << path;
  EXPECT_FALSE(FilesBelow(withDamaged / "damaged").empty());
  EXPECT_EQ(SummaryCount(damaged.out, "damaged_written"), FilesBelow(withDamaged / "damaged").size());
}

INSTANTIATE_TEST_SUITE_P(Undelete, ReusedLoss,
                         ::testing::Values("undel-reuse-ext4.img", "undel-reuse-ext3.img", "undel-small-ext4.img",
                                           "undel-dbg-ext4.img"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Files truncated with ": >" and rewritten shorter come back beside the
// live file as name.~1~ with --earlier-versions, and only then; a state the
// next one begins with (a file appended to) is no version of its own; a
// deleted file whose inode number a new file took comes back at its own
// path, not the new file's.
TEST(Undelete, EarlierVersionsAndAReusedInodeNumber) {
  for (const std::string image : {"undel-versions-ext4.img", "undel-versions-ext3.img"}) {
    if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here (needs root, a loop device and mount)";
    const auto manifest = testing::LoadManifest(image);
    testing::TempDir plain;
    const auto run = Undelete(image, plain.path());
    EXPECT_EQ(run.status, 0) << image << run.err;
    std::vector<std::string> lost = FilesBelow(plain.path());
    std::sort(lost.begin(), lost.end());
    EXPECT_EQ(lost, (std::vector<std::string>{"drafts/grown.log", "drafts/old-draft.txt"})) << image;
    EXPECT_EQ(testing::CheckRecovered(plain.path().string(), manifest).exact, 2) << image;

    testing::TempDir out;
    const auto versions = Undelete(image, out.path(), "--earlier-versions");
    EXPECT_EQ(versions.status, 0) << image << versions.err;
    std::map<std::string, std::string> earlier;  // "keep/x.~1~" -> sha256 of that state
    for (const ManifestEntry& e : manifest) {
      if (e.state.rfind("earlier:", 0) == 0) earlier[e.path + ".~" + e.state.substr(8) + "~"] = e.sha256;
    }
    std::size_t states = 0;
    for (const std::string& file : FilesBelow(out.path())) {
      if (file.rfind("drafts/", 0) == 0) {
        EXPECT_TRUE(file == "drafts/old-draft.txt" || file == "drafts/grown.log") << image << ": " << file;
        continue;
      }
      ASSERT_EQ(earlier.count(file), 1u) << image << ": " << file;
      EXPECT_EQ(testing::Sha256Of((out / file).string()), earlier[file]) << image << ": " << file;
      ++states;
    }
    EXPECT_GE(states, 2u) << image;
    EXPECT_FALSE(fs::exists(out / "keep/journal.log.~1~")) << image;
    // The journal scan lists the grown file once, under its name.
    const std::string path = FixturePath(image);
    const auto journal = RunFerrox("--no-drives --quiet --image '" + path + "' scan journal '" + path + "'");
    EXPECT_NE(journal.out.find("/JournalRoot/grown.log\t"), std::string::npos) << journal.out;
    EXPECT_EQ(journal.out.find("/JournalRoot/grown (2).log"), std::string::npos) << journal.out;
    EXPECT_EQ(SummaryCount(versions.out, "earlier_versions"), states) << image;
  }
}

// Files held open while they were deleted, copied while the file system
// was frozen (and the same lists made with debugfs): each orphan comes back
// whole, its own blocks not counted as reused; a deleted file on no list
// whose block was taken since is not written.
TEST(Undelete, OrphansComeBackWhole) {
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> truth;  // image -> (name, sha)
  std::map<std::string, std::vector<std::string>> reusedSums;  // deleted files on no list, a block taken since
  std::ifstream in(FixturePath("orphans-truth.txt"));
  std::string image, list, name, sha;
  std::uint32_t inode = 0;
  std::uint64_t size = 0;
  while (in >> image >> inode >> list >> size >> sha >> name) {
    if (list == "chain" || list == "file" || list == "unlisted") {
      truth[image].emplace_back(name, sha);
    } else {
      reusedSums[image].push_back(sha);
    }
  }
  ASSERT_FALSE(truth.empty());
  for (const auto& [img, files] : truth) {
    if (!HaveFixture(img)) continue;
    testing::TempDir out;
    const auto run = Undelete(img, out.path());
    std::set<std::string> sums;
    for (const std::string& file : FilesBelow(out.path())) sums.insert(testing::Sha256Of((out / file).string()));
    for (const auto& [file, sum] : files) EXPECT_EQ(sums.count(sum), 1u) << img << ": " << file << "\n" << run.out;
    for (const std::string& sum : reusedSums[img]) EXPECT_EQ(sums.count(sum), 0u) << img;
    EXPECT_NE(run.out.find("\"sources\":[\"inode\",\"orphan-"), std::string::npos) << img << run.out;
  }
}

// Files whose names only their deleted folders' freed blocks still hold
// (no journal, no slack): with checksums every block of a folder is tied to
// it and each file comes back at its path; without them the blocks after
// a folder's first one name their files in no known folder, which go to
// lost+found under those names.
TEST(Undelete, NamesFromFreedFolderBlocks) {
  const auto manifest = testing::LoadManifest("freed-folders");
  ASSERT_FALSE(manifest.empty());
  std::size_t lost = 0;
  for (const ManifestEntry& e : manifest) lost += e.state == "lost" ? 1 : 0;
  for (const std::string variant : {"csum", "plain"}) {
    const std::string image = "freed-folders-" + variant + ".img";
    ASSERT_TRUE(HaveFixture(image)) << image;
    testing::TempDir out;
    const auto run = Undelete(image, out.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SummaryCount(run.out, "names_freed_folder_blocks"), lost) << variant << run.out;
    EXPECT_EQ(SummaryCount(run.out, "written_whole"), lost) << variant;
    const testing::TreeCheck check = testing::CheckRecovered(out.path().string(), manifest);
    EXPECT_EQ(check.wrongBytes, 0) << variant << testing::DescribeCheck(check);
    ExpectOnlyKnownContents(out.path(), manifest);
    // Every file is somewhere under its own name.
    std::set<std::string> names;
    for (const std::string& file : FilesBelow(out.path())) names.insert(fs::path(file).filename().string());
    for (const ManifestEntry& e : manifest) {
      if (e.state != "lost") continue;
      EXPECT_EQ(names.count(fs::path(e.path).filename().string()), 1u) << variant << e.path;
    }
    if (variant == "csum") {
      EXPECT_EQ(static_cast<std::size_t>(check.exact), lost) << testing::DescribeCheck(check);
    } else {
      EXPECT_GE(check.exact, 1) << testing::DescribeCheck(check);
    }
  }
}

// A source cut short, so that part of its journal and of the files' data
// lie past its end: the summary counts what the scans could not read, the
// run says it was done only in part, and no file is reported written whole
// that is not.
TEST(Undelete, WhatTheScansCouldNotReadIsCounted) {
  const std::string image = "jnl-ext3-1k.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here";
  testing::TempDir dir;
  const fs::path cut = dir / "cut.img";
  fs::copy_file(FixturePath(image), cut);
  fs::resize_file(cut, 1200 * 1024);
  const fs::path out = dir / "out";
  const auto run = RunFerrox("--no-drives --quiet --json --image '" + cut.string() + "' undelete '" + cut.string() +
                             "' --out '" + out.string() + "'");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_GT(SummaryCount(run.out, "scan_unreadable_blocks"), 0u) << run.out;
  EXPECT_NE(run.err.find("could not be read by the scans"), std::string::npos) << run.err;
  std::size_t rows = 0;
  for (const std::string name : {"note.txt", "numbers.txt", "random.bin"}) {
    const auto at = run.out.find("\"path\":\"/docs/" + name + "\"");
    ASSERT_NE(at, std::string::npos) << name << run.out;
    const std::string row = run.out.substr(at, run.out.find('\n', at) - at);
    ++rows;
    if (row.find("\"written\":true") != std::string::npos) {
      EXPECT_EQ(testing::Sha256Of((out / "docs" / name).string()),
                testing::Sha256Of(FixturePath("jnl-tree/docs/" + name)))
          << row;
    } else {
      EXPECT_NE(row.find("\"why_not\":\"unreadable blocks\""), std::string::npos) << row;
    }
  }
  EXPECT_EQ(rows, 3u);
}

// recover of the journal's finds keeps the same rule: a find whose blocks
// another file holds now is listed, not written, and the run ends 1.
TEST(Undelete, RecoverOfJournalFindsSkipsReusedOnes) {
  const std::string image = "undel-reuse-ext4.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here (needs root, a loop device and mount)";
  const std::string path = FixturePath(image);
  testing::TempDir out;
  const auto run = RunFerrox("--no-drives --quiet --json --image '" + path + "' recover '" + path +
                             "' /JournalRoot --scan journal --original-paths --out '" + out.path().string() + "'");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find("\"not_written\":\"/JournalRoot/"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"skipped_reused\":"), std::string::npos) << run.out;
  const auto manifest = testing::LoadManifest(image);
  EXPECT_EQ(testing::CheckRecovered(out.path().string(), manifest).wrongBytes, 0);
  for (const std::string& p : testing::LoadReused(image)) EXPECT_FALSE(fs::exists(out / p)) << p;
  ExpectOnlyKnownContents(out.path(), manifest);
}

// scan takes several kinds: the journal runs first and lends its copies to
// the deleted-inode scan's cleared maps, and both roots are listed.
TEST(Undelete, ScanOfSeveralKinds) {
  const std::string image = "jnl-kernel.img";
  if (!HaveFixture(image)) GTEST_SKIP() << image << " could not be built here (needs root, a loop device and mount)";
  const std::string path = FixturePath(image);
  const auto run = RunFerrox("--no-drives --quiet --json --image '" + path + "' scan deleted journal '" + path + "'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"path\":\"/JournalRoot/note.txt\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"path\":\"/InodeRoot/$$"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"from_journal\":true"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"blocks_reused\":0"), std::string::npos) << run.out;
  const auto bad = RunFerrox("--no-drives --quiet --image '" + path + "' scan deleted nonsense '" + path + "'");
  EXPECT_EQ(bad.status, 2) << bad.err;
}

}  // namespace
}  // namespace ferrox
