// A tree written by several threads comes out as one thread writes it: the
// same files with the same bytes, modes and times, the same listener calls
// in the same order, the same totals, names and progress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "storage/progress_sink.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

using testing::HaveFixture;

// Every listener call, in order.
class CallLog final : public ExportListener {
 public:
  void FileWritten(std::string_view path, std::uint64_t size) override {
    calls.push_back("written " + std::string(path) + " " + std::to_string(size));
  }
  void WriteFailed(std::string_view path, std::string_view reason) override {
    calls.push_back("failed " + std::string(path) + ": " + std::string(reason));
  }
  void WrittenIncomplete(std::string_view path, std::uint64_t size, std::string_view reason) override {
    calls.push_back("incomplete " + std::string(path) + " " + std::to_string(size) + ": " + std::string(reason));
  }
  void FolderIncomplete(std::string_view path, std::string_view reason) override {
    calls.push_back("folder incomplete " + std::string(path) + ": " + std::string(reason));
  }
  std::vector<std::string> calls;
};

class StepCount final : public ProgressWindow {
 public:
  void Begin(std::uint64_t, std::uint64_t) override {}
  void Step() override { ++steps; }
  void SetPosition(std::uint64_t) override {}
  std::uint64_t steps = 0;
};

// path, kind, size, mode and modification time of everything below `dir`
// (folders too), and the sha256 of every file.
std::string FullManifestOf(const std::string& dir) {
  std::string output;
  testing::RunCommand("cd '" + dir + "' && find . -mindepth 1 -printf '%P\\t%y\\t%s\\t%m\\t%T@\\n' | LC_ALL=C sort && "
                      "find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum",
                      &output);
  return output;
}

struct Outcome {
  std::string manifest;
  std::vector<std::string> calls;
  ExportTotals totals;
  std::uint64_t volumeUnreadable = 0;
  std::uint64_t steps = 0;
  bool result = false;
  testing::Listing tree;  // the names the tree shows afterwards
};

Outcome ExportWith(const char* image, unsigned threads) {
  Outcome outcome;
  auto volume = testing::OpenFixtureVolume(image, 0, "EXT4");
  if (!volume) return outcome;
  StepCount window;
  ProgressSink sink(&window);
  volume->SetProgress(&sink);
  testing::TempDir out;
  CallLog log;
  Exporter exporter(*volume, &log);
  ExportOptions options;
  options.writerThreads = threads;
  exporter.set_options(options);
  outcome.result = exporter.ExportChildren(volume->tree().inodes.Find(2), testing::OpenFolder(out.path()));
  volume->SetProgress(nullptr);
  outcome.manifest = FullManifestOf(out.path());
  outcome.calls = log.calls;
  outcome.totals = exporter.totals();
  outcome.volumeUnreadable = volume->fileSystem().unreadableBlocks;
  outcome.steps = window.steps;
  outcome.tree = testing::ListTree(*volume);
  return outcome;
}

class ParallelExport : public ::testing::TestWithParam<const char*> {};

TEST_P(ParallelExport, WritesWhatOneThreadWrites) {
  const char* image = GetParam();
  if (!HaveFixture(image)) GTEST_SKIP() << image << " not built";
  const Outcome serial = ExportWith(image, 1);
  ASSERT_FALSE(serial.calls.empty());
  for (const unsigned threads : {2u, 8u}) {
    SCOPED_TRACE(threads);
    const Outcome parallel = ExportWith(image, threads);
    EXPECT_EQ(parallel.manifest, serial.manifest);
    EXPECT_EQ(parallel.calls, serial.calls);
    EXPECT_EQ(parallel.result, serial.result);
    EXPECT_EQ(parallel.totals.files, serial.totals.files);
    EXPECT_EQ(parallel.totals.bytes, serial.totals.bytes);
    EXPECT_EQ(parallel.totals.failed, serial.totals.failed);
    EXPECT_EQ(parallel.totals.incomplete, serial.totals.incomplete);
    EXPECT_EQ(parallel.totals.unreadableBlocks, serial.totals.unreadableBlocks);
    EXPECT_EQ(parallel.volumeUnreadable, serial.volumeUnreadable);
    EXPECT_EQ(parallel.steps, serial.steps);
    EXPECT_EQ(parallel.tree, serial.tree);
  }
}

// Several groups each; names with spaces and clashes, hostile names, a
// large folder, blocks that cannot be read and a folder not whole.
INSTANTIATE_TEST_SUITE_P(Fixtures, ParallelExport,
                         ::testing::Values("export-ext2.img", "export-ext4.img", "export-hostile.img",
                                           "honest-htree.img", "honest-damaged.img", "cli-names.img"));

// A stop before the walk leaves nothing written, as it does on one thread.
TEST(ParallelExportStop, StopFlagEndsTheWalk) {
  if (!HaveFixture("cli-names.img")) GTEST_SKIP();
  auto volume = testing::OpenFixtureVolume("cli-names.img", 0, "EXT4");
  ASSERT_NE(volume, nullptr);
  ProgressSink sink;
  sink.RequestStop();
  volume->SetProgress(&sink);
  testing::TempDir out;
  CallLog log;
  Exporter exporter(*volume, &log);
  ExportOptions options;
  options.writerThreads = 4;
  exporter.set_options(options);
  EXPECT_FALSE(exporter.ExportChildren(volume->tree().inodes.Find(2), testing::OpenFolder(out.path())));
  volume->SetProgress(nullptr);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(exporter.totals().files, 0u);
  EXPECT_EQ(FullManifestOf(out.path()), "");
}

}  // namespace
}  // namespace ferrox
