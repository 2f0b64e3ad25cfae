#include <gtest/gtest.h>

#include <filesystem>

#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;

struct ExportCase {
  const char* image;
  const char* manifest;
  std::uint64_t startSector;
  const char* fsName;
};

void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.image << " (" << c.fsName << ")"; }

class ExportWholeTree : public ::testing::TestWithParam<ExportCase> {};

// Every file of the source tree comes out byte for byte (names with spaces
// after the "_" rule), symbolic links as files holding their target, and
// nothing is reported failed.
TEST_P(ExportWholeTree, ReproducesTheSourceTree) {
  const ExportCase& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  auto volume = testing::OpenFixtureVolume(c.image, c.startSector, c.fsName);
  ASSERT_NE(volume, nullptr);
  testing::TempDir out;
  testing::RecordingListener listener;
  Exporter exporter(*volume, &listener);
  EXPECT_TRUE(exporter.ExportChildren(volume->tree().inodes.Find(2), testing::OpenFolder(out.path())));
  EXPECT_TRUE(listener.failed.empty()) << listener.failed.begin()->first << ": " << listener.failed.begin()->second;
  EXPECT_EQ(exporter.totals().failed, 0u);
  EXPECT_EQ(testing::ManifestOf(out.path()), testing::ReadText(FixturePath(c.manifest)));
  EXPECT_EQ(exporter.totals().files, listener.written.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportWholeTree,
                         ::testing::Values(ExportCase{"export-ext2.img", "export-ext2.sha256", 0, "EXT2"},
                                           ExportCase{"export-ext3.img", "export-ext3.sha256", 0, "EXT3"},
                                           ExportCase{"export-nofiletype.img", "export-ext2.sha256", 0, "EXT2"},
                                           ExportCase{"export-ext4.img", "export-ext4.sha256", 0, "EXT4"},
                                           ExportCase{"export-inline.img", "export-inline.sha256", 0, "EXT4"},
                                           ExportCase{"export-mbr.img", "export-ext2.sha256", 2048, "EXT2"}),
                         [](const auto& info) {
                           std::string name = info.param.image;
                           name = name.substr(7, name.size() - 11);
                           return name;
                         });

struct SparseCase {
  const char* image;
  const char* path;
};

// Holes stay holes: the sparse files take far less disk space than their
// size, in every mapping.
TEST(ExportSparse, HolesAreNotWritten) {
  for (const SparseCase c : {SparseCase{"export-ext2.img", "big/sparse.bin"}, SparseCase{"export-ext4.img", "big/sparse.bin"},
                             SparseCase{"export-ext4.img", "prealloc.bin"}}) {
    if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
    auto volume = testing::OpenFixtureVolume(c.image, 0, "EXT4");
    ASSERT_NE(volume, nullptr);
    testing::TempDir out;
    Exporter exporter(*volume);
    exporter.ExportChildren(volume->tree().inodes.Find(2), testing::OpenFolder(out.path()));
    const std::string file = (out / c.path).string();
    const auto size = std::filesystem::file_size(file);
    EXPECT_LT(testing::AllocatedBytes(file), size / 4) << c.image << " " << c.path;
  }
}

// The Sleuth Kit's icat gives the same bytes for the same inodes.
TEST(ExportAgainstIcat, SameBytesForTheSameInodes) {
  std::string probe;
  if (testing::RunCommand("command -v icat", &probe) != 0) GTEST_SKIP() << "icat not installed";
  for (const char* image : {"export-ext2.img", "export-ext4.img"}) {
    if (!HaveFixture(image)) GTEST_SKIP() << image << " not built";
    auto volume = testing::OpenFixtureVolume(image, 0, "EXT4");
    ASSERT_NE(volume, nullptr);
    testing::TempDir out;
    Exporter exporter(*volume);
    exporter.ExportChildren(volume->tree().inodes.Find(2), testing::OpenFolder(out.path()));
    const testing::Listing tree = testing::ListTree(*volume);
    int compared = 0;
    for (const auto& [path, entry] : tree) {
      if (entry.kind != 'f' || path.find("link") != std::string::npos) continue;
      std::string shown = path;
      for (char& ch : shown) {
        if (ch == ' ') ch = '_';
      }
      // icat cuts a file at the volume's size: one that is larger (sparse)
      // is read by debugfs.
      const bool beyondVolume = std::filesystem::file_size(out / shown) > volume->fileSystem().volumeBytes;
      std::string expected;
      testing::RunCommand((beyondVolume ? "debugfs -R 'cat <" + std::to_string(entry.inode) + ">' '" +
                                              FixturePath(image) + "' 2>/dev/null"
                                        : "icat '" + FixturePath(image) + "' " + std::to_string(entry.inode)) +
                              " | sha256sum | cut -d' ' -f1",
                          &expected);
      EXPECT_EQ(testing::Sha256Of((out / shown).string()), expected) << image << " " << path;
      ++compared;
    }
    EXPECT_GT(compared, 5);
  }
}

}  // namespace
}  // namespace ferrox

namespace ferrox {
namespace {

struct ReaderFixture {
  const char* image;
  const char* fsName;
};

void PrintTo(const ReaderFixture& c, std::ostream* out) { *out << c.image << " (" << c.fsName << ")"; }

class ExportReaderFixtures : public ::testing::TestWithParam<ReaderFixture> {};

// The EXT reader's own fixtures (ext2 with 1 KiB blocks up to the triple
// indirect chain, ext3, ext4 64bit): every file comes out with the size
// its source listing gives and the bytes icat reads from the same inode.
// The 10,000 empty entries of the indexed directory are checked by size.
TEST_P(ExportReaderFixtures, EveryFileAgreesWithIcat) {
  const ReaderFixture& c = GetParam();
  std::string probe;
  if (testing::RunCommand("command -v icat", &probe) != 0) GTEST_SKIP() << "icat not installed";
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  auto volume = testing::OpenFixtureVolume(c.image, 0, c.fsName);
  ASSERT_NE(volume, nullptr);
  const testing::Listing tree = testing::ListTree(*volume);
  testing::TempDir out;
  Exporter exporter(*volume);
  EXPECT_TRUE(exporter.ExportChildren(volume->tree().inodes.Find(2), testing::OpenFolder(out.path())));
  EXPECT_EQ(exporter.totals().failed, 0u);
  std::string list = FixturePath(c.image);
  list.replace(list.size() - 4, 4, ".list");
  const testing::Listing source = testing::ReadSourceListing(list);
  int compared = 0;
  for (const auto& [path, entry] : tree) {
    if (entry.kind != 'f') continue;
    std::string shown = path;
    for (char& ch : shown) {
      if (ch == ' ') ch = '_';
    }
    const std::string file = (out / shown).string();
    ASSERT_TRUE(testing::Exists(file)) << path;
    const auto size = std::filesystem::file_size(file);
    const auto listed = source.find(path);
    if (listed != source.end() && listed->second.kind == 'f') {
      EXPECT_EQ(size, listed->second.size) << path;
    }
    if (path.rfind("many/", 0) == 0) {
      EXPECT_EQ(size, 0u) << path;
      continue;
    }
    // icat reads a fast symbolic link as zeros: its target comes from
    // debugfs instead. Very large sparse files are read by debugfs too
    // (icat walks every hole block by block).
    const std::string image = "'" + FixturePath(c.image) + "' ";
    const std::string inode = std::to_string(entry.inode);
    std::string expected;
    std::string fastLink;
    testing::RunCommand("debugfs -R 'stat <" + inode + ">' " + image +
                            "2>/dev/null | sed -n 's/^Fast link dest: \"\\(.*\\)\"$/\\1/p'",
                        &fastLink);
    if (!fastLink.empty()) {
      fastLink.pop_back();
      testing::RunCommand("printf '%s' '" + fastLink + "' | sha256sum | cut -d' ' -f1", &expected);
    } else if (size > (16u << 20)) {
      testing::RunCommand("debugfs -R 'cat <" + inode + ">' " + image + "2>/dev/null | sha256sum | cut -d' ' -f1",
                          &expected);
    } else {
      testing::RunCommand("icat " + image + inode + " | sha256sum | cut -d' ' -f1", &expected);
    }
    EXPECT_EQ(testing::Sha256Of(file), expected) << c.image << " " << path;
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExportReaderFixtures,
                         ::testing::Values(ReaderFixture{"ext2-1k.img", "EXT2"}, ReaderFixture{"ext3.img", "EXT3"},
                                           ReaderFixture{"ext4.img", "EXT4"}),
                         [](const auto& info) { return testing::CaseNameOf(info.param.image); });

}  // namespace
}  // namespace ferrox
