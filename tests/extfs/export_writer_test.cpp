#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "extfs/export_names.h"
#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "tests/extfs/export_test_support.h"
#include "tests/support/small_output.h"
#include "tests/extfs/ext_test_support.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;

constexpr std::uint32_t kBs = 1024;

// A volume of 200 blocks of 1 KiB; block n is filled with the byte 'A' + n % 26.
std::unique_ptr<ExtVolume> PatternVolume() {
  std::vector<std::uint8_t> bytes(200 * kBs);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>('A' + (i / kBs) % 26);
  return testing::MemoryVolume(std::move(bytes), kBs);
}

std::vector<std::uint8_t> Block(std::uint32_t n) { return std::vector<std::uint8_t>(kBs, 'A' + n % 26); }

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::vector<std::uint8_t> Zeros(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

void Touch(const fs::path& path) { std::ofstream(path) << "existing"; }

TEST(ExportNames, Rules) {
  EXPECT_EQ(ReplaceForbiddenChars("a?b/c:d*e\\f\"g<h>i|j"), "a$b$c$d$e$f$g$h$i$j");
  EXPECT_EQ(SpacesToUnderscores("a b  c"), "a_b__c");
  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : {Case{"", "unknown"}, Case{".", "$"}, Case{"..", "$$"}, Case{"../x", "..$x"},
                        Case{"a/b", "a$b"}, Case{std::string("n\0l", 3), "n$l"}, Case{"...", "..."},
                        Case{"a:b", "a:b"}}) {
    EXPECT_EQ(OutputName(c.in), c.out) << c.in;
  }
}

// A name past 255 bytes is cut to fit, keeping its extension (or the
// suffix that tells clashing folders apart) and whole UTF-8 characters.
TEST(ExportNames, LongNamesAreCutToFit) {
  const std::string stem(300, 'a');
  struct Case {
    std::string in;
    std::size_t keep;
    std::string out;
  };
  const std::string han = "\xE6\x96\x87";  // one three-byte character
  std::string hans;
  for (int i = 0; i < 90; ++i) hans += han;  // 270 bytes
  for (const Case& c : {Case{"short.txt", 4, "short.txt"}, Case{std::string(255, 'b'), 0, std::string(255, 'b')},
                        Case{stem + ".txt", 4, std::string(251, 'a') + ".txt"},
                        Case{stem, 0, std::string(255, 'a')},
                        Case{stem + "$$", 2, std::string(253, 'a') + "$$"},
                        Case{hans, 0, hans.substr(0, 255)},
                        Case{hans + ".log", 4, hans.substr(0, 249) + ".log"}}) {
    const std::string fitted = FitNameLength(c.in, c.keep);
    EXPECT_EQ(fitted, c.out) << c.in.size();
    EXPECT_LE(fitted.size(), kMaxNameBytes);
  }
  EXPECT_EQ(ExtensionBytes("photo.jpeg"), 5u);
  EXPECT_EQ(ExtensionBytes("noextension"), 0u);
  EXPECT_EQ(ExtensionBytes(".hidden"), 0u);
  EXPECT_EQ(ExtensionBytes("a." + std::string(40, 'x')), 0u);
}

// A file of the longest name, twice: the second is written under "$" and a
// shortened name that keeps the extension, and the record names it.
TEST(ExportWriters, ClashOnTheLongestNameShortensIt) {
  auto volume = PatternVolume();
  testing::TempDir out;
  auto folder = testing::OpenFolder(out.path());
  testing::RecordingListener listener;
  Exporter exporter(*volume, &listener);
  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 1;
  const std::string name = std::string(251, 'n') + ".txt";
  EXPECT_TRUE(exporter.WriteBlockMappedFile(name, folder, pointers, 3));
  EXPECT_TRUE(exporter.WriteBlockMappedFile(name, folder, pointers, 3));
  const std::string second = "$" + std::string(250, 'n') + ".txt";
  EXPECT_EQ(ReadWholeFile(out / second).size(), 3u);
  EXPECT_EQ(listener.written.count(second), 1u);
  EXPECT_TRUE(listener.failed.empty());
}

// Data goes to its logical place: a zero pointer or a gap between extents
// is a hole of zeros where it is, and nothing after it moves up.
TEST(ExportWriters, HolesKeepTheirPlace) {
  auto volume = PatternVolume();
  testing::TempDir out;
  const auto folder = testing::OpenFolder(out.path());
  Exporter exporter(*volume);

  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 100;
  pointers[2] = 102;
  EXPECT_TRUE(exporter.WriteBlockMappedFile("map", folder, pointers, 3 * kBs));
  EXPECT_EQ(ReadWholeFile(out / "map"), Concat({Block(100), Zeros(kBs), Block(102)}));

  const std::vector<Extent> extents{{100, 0, 1, 0}, {102, 10, 1, 0}, {150, 5, 2, 1}};
  EXPECT_TRUE(exporter.WriteExtentFile("ext", folder, extents, 11 * kBs));
  EXPECT_EQ(ReadWholeFile(out / "ext"), Concat({Block(100), Zeros(9 * kBs), Block(102)}));
  EXPECT_EQ(exporter.totals().files, 2u);
  EXPECT_EQ(exporter.totals().failed, 0u);
}

// The device holds more than the volume (the next partition of a disk): a
// damaged extent or run of block pointers that runs past the volume's last
// block reads none of those bytes; the file keeps zeros there and counts
// as failed.
TEST(ExportWriters, RunsStopAtTheVolumesEnd) {
  auto volume = PatternVolume();
  volume->fileSystem().superblock.blocksCount = 150;
  testing::TempDir out;
  const auto folder = testing::OpenFolder(out.path());
  Exporter exporter(*volume);
  const std::vector<Extent> extents{{148, 0, 4, 0}};
  EXPECT_FALSE(exporter.WriteExtentFile("ext", folder, extents, 4 * kBs));
  EXPECT_EQ(ReadWholeFile(out / "ext"), Concat({Block(148), Block(149), Zeros(2 * kBs)}));
  std::array<std::uint32_t, 15> pointers{};
  for (std::uint32_t i = 0; i < 4; ++i) pointers[i] = 148 + i;
  EXPECT_FALSE(exporter.WriteBlockMappedFile("map", folder, pointers, 4 * kBs));
  EXPECT_EQ(ReadWholeFile(out / "map"), Concat({Block(148), Block(149), Zeros(2 * kBs)}));
  EXPECT_EQ(exporter.totals().failed, 2u);
}

// The final length cuts the last block or pads with zeros.
TEST(ExportWriters, SizeCutsAndPads) {
  auto volume = PatternVolume();
  testing::TempDir out;
  const auto folder = testing::OpenFolder(out.path());
  Exporter exporter(*volume);
  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 7;
  EXPECT_TRUE(exporter.WriteBlockMappedFile("twenty", folder, pointers, 20));
  EXPECT_EQ(ReadWholeFile(out / "twenty"), std::vector<std::uint8_t>(20, 'A' + 7));

  const std::vector<Extent> extents{{9, 0, 1, 0}};
  EXPECT_TRUE(exporter.WriteExtentFile("padded", folder, extents, 5000));
  EXPECT_EQ(ReadWholeFile(out / "padded"), Concat({Block(9), Zeros(5000 - kBs)}));
}

// A file of 20 MiB whose data is all hole is written without writing any
// block: the output is sparse too.
TEST(ExportWriters, LargeHoleStaysSparse) {
  auto volume = PatternVolume();
  testing::TempDir out;
  Exporter exporter(*volume);
  const std::vector<Extent> extents{{3, 20 * 1024 - 1, 1, 0}};
  EXPECT_TRUE(exporter.WriteExtentFile("sparse", testing::OpenFolder(out.path()), extents, 20ull << 20));
  EXPECT_EQ(fs::file_size(out / "sparse"), 20ull << 20);
  EXPECT_LT(testing::AllocatedBytes((out / "sparse").string()), 1u << 20);
}

// No size limit passes a file over: files beyond 1073741824000 bytes
// (extents) and 10737418240 bytes (block maps) are written like any other.
TEST(ExportWriters, NoSilentSizeLimits) {
  auto volume = PatternVolume();
  testing::TempDir out;
  {
    std::ofstream(out / "probe");
    if (::truncate((out / "probe").c_str(), 1073741824001) != 0) GTEST_SKIP() << "output file system too small";
    fs::remove(out / "probe");
  }
  Exporter exporter(*volume);
  const auto folder = testing::OpenFolder(out.path());
  const std::vector<Extent> extents{{3, 0, 1, 0}};
  EXPECT_TRUE(exporter.WriteExtentFile("huge-extents", folder, extents, 1073741824001ull));
  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 3;
  EXPECT_TRUE(exporter.WriteBlockMappedFile("huge-map", folder, pointers, 10737418241ull));
  EXPECT_EQ(fs::file_size(out / "huge-extents"), 1073741824001ull);
  EXPECT_EQ(fs::file_size(out / "huge-map"), 10737418241ull);
  EXPECT_EQ(exporter.totals().files, 2u);
}

// Blocks that cannot be read stay zeros and the file counts as failed;
// the readable blocks are still written.
TEST(ExportWriters, UnreadableBlocksFailTheFile) {
  auto volume = PatternVolume();
  testing::TempDir out;
  testing::RecordingListener listener;
  Exporter exporter(*volume, &listener);
  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 5;
  pointers[1] = 5000;  // beyond the volume
  EXPECT_FALSE(exporter.WriteBlockMappedFile("broken", testing::OpenFolder(out.path()), pointers, 2 * kBs));
  EXPECT_EQ(ReadWholeFile(out / "broken"), Concat({Block(5), Zeros(kBs)}));
  EXPECT_EQ(exporter.totals().failed, 1u);
  EXPECT_EQ(exporter.totals().files, 0u);
  EXPECT_EQ(listener.failed.count("broken"), 1u);
}

class StopOnStep final : public ProgressWindow {
 public:
  explicit StopOnStep(ProgressSink* sink) : sink_(sink) {}
  void Begin(std::uint64_t, std::uint64_t) override {}
  void Step() override { sink_->RequestStop(); }
  void SetPosition(std::uint64_t) override {}

 private:
  ProgressSink* sink_;
};

// The stop flag ends the writer after the run just written; the file keeps
// what was written, without its final length, and counts as failed.
TEST(ExportWriters, StopEndsAfterTheCurrentRun) {
  auto volume = PatternVolume();
  ProgressSink sink;
  StopOnStep window(&sink);
  sink.set_window(&window);
  volume->SetProgress(&sink);
  volume->SetByteStep(0);
  testing::TempDir out;
  Exporter exporter(*volume);
  const std::vector<Extent> extents{{10, 0, 1, 0}, {20, 1, 1, 0}};
  EXPECT_FALSE(exporter.WriteExtentFile("stopped", testing::OpenFolder(out.path()), extents, 2 * kBs));
  EXPECT_EQ(ReadWholeFile(out / "stopped"), Block(10));
  EXPECT_EQ(exporter.totals().failed, 1u);
}

// A file stopped part way is reported cut, with the bytes it holds.
TEST(ExportWriters, StoppedFileIsReportedCutWithItsBytes) {
  auto volume = PatternVolume();
  ProgressSink sink;
  StopOnStep window(&sink);
  sink.set_window(&window);
  volume->SetProgress(&sink);
  volume->SetByteStep(0);
  testing::TempDir out;
  testing::RecordingListener listener;
  Exporter exporter(*volume, &listener);
  const std::vector<Extent> extents{{10, 0, 1, 0}, {20, 1, 1, 0}};
  EXPECT_FALSE(exporter.WriteExtentFile("stopped", testing::OpenFolder(out.path()), extents, 2 * kBs));
  ASSERT_EQ(listener.cut.count("stopped"), 1u);
  EXPECT_EQ(listener.cut["stopped"], (std::pair<std::uint64_t, std::uint64_t>{kBs, 2 * kBs}));
  EXPECT_EQ(listener.failed["stopped"], "stopped");
  EXPECT_EQ(exporter.totals().cut, 1u);
  EXPECT_EQ(exporter.OutputFullError(), 0);
}

// A full output: the file being written stays as far as it got and is
// reported cut; from then on nothing more is created and the export ends
// as if stopped, though the stop flag is not set.
TEST(ExportWriters, FullOutputCutsTheFileAndCreatesNothingMore) {
  testing::SmallOutput output(64 << 10);
  if (!output.mounted()) GTEST_SKIP() << output.why();
  auto volume = PatternVolume();
  const auto folder = testing::OpenFolder(output.path());
  testing::RecordingListener listener;
  Exporter exporter(*volume, &listener);
  const std::vector<Extent> extents{{0, 0, 200, 0}};
  EXPECT_FALSE(exporter.WriteExtentFile("big", folder, extents, 200 * kBs));
  EXPECT_EQ(exporter.OutputFullError(), ENOSPC);
  EXPECT_TRUE(exporter.StopRequested());
  EXPECT_FALSE(volume->operation().StopRequested());
  ASSERT_EQ(listener.cut.count("big"), 1u);
  const auto [bytes, size] = listener.cut["big"];
  EXPECT_EQ(size, 200 * kBs);
  EXPECT_LT(bytes, size);
  EXPECT_EQ(std::filesystem::file_size(output.path() / "big"), bytes);
  EXPECT_EQ(listener.failed["big"], std::strerror(ENOSPC));

  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 1;
  EXPECT_FALSE(exporter.WriteBlockMappedFile("after", folder, pointers, 3));
  EXPECT_FALSE(testing::Exists((output.path() / "after").string()));
  EXPECT_EQ(exporter.totals().cut, 1u);
  EXPECT_EQ(exporter.totals().failed, 1u);
}

// Opening rules: a clash takes "$" prefixes up to ten, a refused name gets
// its forbidden characters replaced, an empty name is "unknown".
TEST(ExportWriters, OpeningRules) {
  auto volume = PatternVolume();
  testing::TempDir out;
  auto folder = testing::OpenFolder(out.path());
  folder.set_name_refusal([](std::string_view name) { return name.find(':') != std::string_view::npos; });
  testing::RecordingListener listener;
  Exporter exporter(*volume, &listener);
  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 1;

  Touch(out / "x");
  EXPECT_TRUE(exporter.WriteBlockMappedFile("x", folder, pointers, 3));
  EXPECT_EQ(ReadWholeFile(out / "$x").size(), 3u);

  std::string name = "y";
  for (int i = 0; i <= 10; ++i, name = "$" + name) Touch(out / name);
  EXPECT_FALSE(exporter.WriteBlockMappedFile("y", folder, pointers, 3));
  EXPECT_FALSE(testing::Exists((out / ("$" + name)).string()));
  EXPECT_EQ(listener.failed.count("y"), 1u);

  EXPECT_TRUE(exporter.WriteBlockMappedFile("a:b", folder, pointers, 3));
  EXPECT_TRUE(testing::Exists((out / "a$b").string()));
  // A second name that meets the same replacement is not lost.
  EXPECT_TRUE(exporter.WriteBlockMappedFile("a:b", folder, pointers, 3));
  EXPECT_TRUE(testing::Exists((out / "$a$b").string()));

  EXPECT_TRUE(exporter.WriteBlockMappedFile("", folder, pointers, 3));
  EXPECT_TRUE(testing::Exists((out / "unknown").string()));
}

// A symbolic link already in the output tree is a clash, never followed.
TEST(ExportWriters, ExistingSymlinksAreNotFollowed) {
  auto volume = PatternVolume();
  testing::TempDir out;
  testing::TempDir elsewhere;
  Touch(elsewhere / "victim");
  fs::create_symlink(elsewhere / "victim", out / "x");
  fs::create_symlink(elsewhere.path(), out / "d");
  const std::uint32_t root = testing::AddNode(*volume, 2, kKindDirectory);
  const std::uint32_t file = testing::AddNode(*volume, 12, kKindFile, 5);
  const std::uint32_t dir = testing::AddNode(*volume, 13, kKindDirectory);
  const std::uint32_t inner = testing::AddNode(*volume, 14, kKindFile, 5);
  volume->tree().inodes.SetName(volume->tree().inodes.At(file), "x");
  volume->tree().inodes.SetName(volume->tree().inodes.At(dir), "d");
  volume->tree().inodes.SetName(volume->tree().inodes.At(inner), "inner");
  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 4;
  volume->tree().inodes.SetBlockPointers(volume->tree().inodes.At(file), pointers);
  volume->tree().inodes.SetBlockPointers(volume->tree().inodes.At(inner), pointers);
  volume->tree().inodes.PushFront(root, file);
  volume->tree().inodes.PushBack(root, dir);
  volume->tree().inodes.PushFront(dir, inner);

  Exporter exporter(*volume);
  EXPECT_TRUE(exporter.ExportChildren(root, testing::OpenFolder(out.path())));
  EXPECT_EQ(ReadWholeFile(elsewhere / "victim"), std::vector<std::uint8_t>({'e', 'x', 'i', 's', 't', 'i', 'n', 'g'}));
  EXPECT_EQ(ReadWholeFile(out / "$x").size(), 5u);
  EXPECT_EQ(ReadWholeFile(out / "d$" / "inner").size(), 5u);
  EXPECT_FALSE(testing::Exists((elsewhere / "inner").string()));
}

// The directory walk: spaces become "_" (in the tree too), an existing
// folder is not merged into, a refused folder name keeps its replaced
// characters in the tree.
TEST(ExportChildren, NamesAndFolders) {
  auto volume = PatternVolume();
  InodeMap& map = volume->tree().inodes;
  const std::uint32_t root = testing::AddNode(*volume, 2, kKindDirectory);
  const std::uint32_t spaced = testing::AddNode(*volume, 12, kKindFile, 4);
  const std::uint32_t d = testing::AddNode(*volume, 13, kKindDirectory);
  const std::uint32_t colon = testing::AddNode(*volume, 14, kKindDirectory);
  const std::uint32_t inner = testing::AddNode(*volume, 15, kKindDeletedFile, 4);
  map.SetName(map.At(spaced), "a b.txt");
  map.SetName(map.At(d), "d");
  map.SetName(map.At(colon), "c:d");
  map.SetName(map.At(inner), "inner");
  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 2;
  map.SetBlockPointers(map.At(spaced), pointers);
  map.SetBlockPointers(map.At(inner), pointers);
  map.PushFront(root, spaced);
  map.PushBack(root, d);
  map.PushBack(root, colon);
  map.PushFront(colon, inner);

  testing::TempDir out;
  fs::create_directory(out / "d");
  auto folder = testing::OpenFolder(out.path());
  folder.set_name_refusal([](std::string_view name) { return name.find(':') != std::string_view::npos; });
  testing::RecordingListener listener;
  Exporter exporter(*volume, &listener);
  EXPECT_TRUE(exporter.ExportChildren(root, folder));
  EXPECT_TRUE(testing::Exists((out / "a_b.txt").string()));
  EXPECT_EQ(map.Name(map.At(spaced)), "a_b.txt");
  EXPECT_EQ(map.RawName(map.At(spaced)), "a b.txt");
  EXPECT_TRUE(fs::is_directory(out / "d$"));
  EXPECT_TRUE(testing::Exists((out / "c$d$" / "inner").string()));
  EXPECT_EQ(map.Name(map.At(colon)), "c$d");
  EXPECT_EQ(listener.written.count("c$d$/inner"), 1u);
  EXPECT_EQ(exporter.totals().files, 2u);
}

// A folder that cannot be created fails with every file below it.
TEST(ExportChildren, RefusedFolderCountsItsFiles) {
  auto volume = PatternVolume();
  InodeMap& map = volume->tree().inodes;
  const std::uint32_t root = testing::AddNode(*volume, 2, kKindDirectory);
  const std::uint32_t dir = testing::AddNode(*volume, 13, kKindDirectory);
  const std::uint32_t a = testing::AddNode(*volume, 14, kKindFile, 1);
  const std::uint32_t b = testing::AddNode(*volume, 15, kKindFile, 1);
  map.SetName(map.At(dir), "refused");
  map.SetName(map.At(a), "a");
  map.SetName(map.At(b), "b");
  map.PushBack(root, dir);
  map.PushFront(dir, a);
  map.PushFront(dir, b);
  testing::TempDir out;
  auto folder = testing::OpenFolder(out.path());
  folder.set_name_refusal([](std::string_view name) { return name.rfind("refused", 0) == 0; });
  Exporter exporter(*volume);
  EXPECT_FALSE(exporter.ExportChildren(root, folder));
  EXPECT_EQ(exporter.totals().failed, 3u);
}

// A single node is written as "tempfile", the next one as "$tempfile"; a
// directory as the folder "tempfile", then "tempfile$".
TEST(ExportNode, TempfileNames) {
  auto volume = PatternVolume();
  InodeMap& map = volume->tree().inodes;
  const std::uint32_t file = testing::AddNode(*volume, 12, kKindFile, 10);
  std::array<std::uint32_t, 15> pointers{};
  pointers[0] = 3;
  map.SetBlockPointers(map.At(file), pointers);
  const std::uint32_t dir = testing::AddNode(*volume, 13, kKindDirectory);
  testing::TempDir out;
  const auto folder = testing::OpenFolder(out.path());
  Exporter exporter(*volume);
  EXPECT_TRUE(exporter.ExportNode(file, folder));
  EXPECT_TRUE(exporter.ExportNode(file, folder));
  EXPECT_EQ(ReadWholeFile(out / "tempfile").size(), 10u);
  EXPECT_EQ(ReadWholeFile(out / "$tempfile").size(), 10u);
  fs::remove(out / "tempfile");
  fs::remove(out / "$tempfile");
  EXPECT_TRUE(exporter.ExportNode(dir, folder));
  EXPECT_TRUE(exporter.ExportNode(dir, folder));
  EXPECT_TRUE(fs::is_directory(out / "tempfile"));
  EXPECT_TRUE(fs::is_directory(out / "tempfile$"));
}

}  // namespace
}  // namespace ferrox
