// The tree build decodes the inode tables of its groups, and reads its
// folders, on several threads: whatever the thread count, the tree is the
// one the build on one thread makes, node for node (slots, fields, names,
// maps), with the same counts and the same unreadable blocks, on sound and
// damaged images alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "extfs/ext_volume.h"
#include "storage/progress_sink.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/fault_device.h"

namespace ferrox {
namespace {

using testing::FaultInjectingDevice;
using testing::FaultPlan;
using testing::FixturePath;
using testing::HaveFixture;

struct DecodeCase {
  const char* image;
  // Sectors whose reads fail (inside an inode table of a later group).
  std::set<std::uint64_t> badSectors;
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
  *out << c.image << (c.badSectors.empty() ? "" : " with unreadable sectors");
}

std::unique_ptr<ExtVolume> BuildFrom(const std::string& path, const std::set<std::uint64_t>& badSectors,
                                     unsigned threads, ProgressSink* sink = nullptr) {
  auto device = OpenPosixDevice(path, DeviceAccess::kReadOnly);
  if (!device) return nullptr;
  auto volume = std::make_unique<ExtVolume>();
  volume->ConfigureForDevice(std::make_unique<FaultInjectingDevice>(std::move(device), FaultPlan{badSectors}), 0);
  volume->SetDecodeThreads(threads);
  volume->SetProgress(sink);
  if (!volume->BuildTree()) return nullptr;
  return volume;
}

std::unique_ptr<ExtVolume> Build(const DecodeCase& c, unsigned threads, ProgressSink* sink = nullptr) {
  return BuildFrom(FixturePath(c.image), c.badSectors, threads, sink);
}

// Every field but where the names lie in the arena (subtrees linked side by
// side add their names in another order); the names themselves are
// compared apart.
auto Fields(const FileNode& n) {
  return std::make_tuple(n.anchor, n.inodeNumber, n.size, n.changeTime, n.name.length, n.rawName.length, n.kind,
                         n.origin, n.linkState, n.placed, n.usesExtents, n.incomplete, n.symlink, n.heldInNode,
                         n.mapOffset, n.mapCount, n.firstChild, n.lastChild, n.nextSibling, n.parent);
}

void ExpectSameTree(const ExtVolume& serial, const ExtVolume& parallel) {
  const InodeMap& a = serial.tree().inodes;
  const InodeMap& b = parallel.tree().inodes;
  ASSERT_EQ(a.nodeCount(), b.nodeCount());
  EXPECT_TRUE(std::equal(a.keys().begin(), a.keys().end(), b.keys().begin(), b.keys().end()));
  EXPECT_TRUE(std::equal(a.keyedSlots().begin(), a.keyedSlots().end(), b.keyedSlots().begin(), b.keyedSlots().end()));
  for (std::uint32_t slot = 0; slot < a.nodeCount(); ++slot) {
    const FileNode& x = a.At(slot);
    const FileNode& y = b.At(slot);
    ASSERT_EQ(Fields(x), Fields(y)) << "slot " << slot << ", inode " << x.inodeNumber;
    ASSERT_EQ(a.Name(x), b.Name(y)) << "slot " << slot;
    ASSERT_EQ(a.RawName(x), b.RawName(y)) << "slot " << slot;
    ASSERT_EQ(a.BlockPointers(x), b.BlockPointers(y)) << "slot " << slot;
    const auto ex = a.Extents(x);
    const auto ey = b.Extents(y);
    ASSERT_EQ(ex.size(), ey.size()) << "slot " << slot;
    for (std::size_t i = 0; i < ex.size(); ++i) {
      ASSERT_EQ(std::make_tuple(ex[i].start, ex[i].logicalBlock, ex[i].length, ex[i].unwritten),
                std::make_tuple(ey[i].start, ey[i].logicalBlock, ey[i].length, ey[i].unwritten))
          << "slot " << slot << ", extent " << i;
    }
  }
  EXPECT_TRUE(std::equal(serial.roots().begin(), serial.roots().end(), parallel.roots().begin(), parallel.roots().end()));
  const TreeTotals ta = serial.Totals();
  const TreeTotals tb = parallel.Totals();
  EXPECT_EQ(std::make_tuple(ta.bytes, ta.dirs, ta.files, ta.unreadableBlocks),
            std::make_tuple(tb.bytes, tb.dirs, tb.files, tb.unreadableBlocks));
  EXPECT_EQ(testing::ListTree(serial), testing::ListTree(parallel));
}

class ParallelDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ParallelDecode, SameTreeAsTheSerialDecode) {
  const DecodeCase& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  const auto serial = Build(c, 1);
  ASSERT_NE(serial, nullptr);
  // The image spreads its inodes over several groups, so the workers split
  // real work between them.
  std::set<std::uint32_t> groupsWithInodes;
  const std::uint32_t perGroup = serial->fileSystem().inodesPerGroup();
  for (const std::uint32_t key : serial->tree().inodes.keys()) {
    if (key != 0) groupsWithInodes.insert((key - 1) / perGroup);
  }
  ASSERT_GE(serial->fileSystem().groups.size(), 2u);
  ASSERT_GE(groupsWithInodes.size(), 2u);
  if (!c.badSectors.empty()) {
    EXPECT_GT(serial->treeUnreadableBlocks(), 0u);
  }
  for (const unsigned threads : {2u, 3u, 8u, 0u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const auto parallel = Build(c, threads);
    ASSERT_NE(parallel, nullptr);
    ASSERT_TRUE(parallel->volumeDevice()->ConcurrentReads());
    ExpectSameTree(*serial, *parallel);
  }
}

// The folders are read and parsed on several threads before the walk links
// them: the tree is the one the walk that reads each folder itself links,
// with hard links, folders held in their inodes, entries without a file
// type, block maps, large hashed folders and unreadable folder blocks.
class ParallelWalk : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ParallelWalk, SameTreeAsTheSerialWalk) {
  const DecodeCase& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  const auto serial = Build(c, 1);
  ASSERT_NE(serial, nullptr);
  EXPECT_GT(serial->Totals().files, 0u);
  if (!c.badSectors.empty()) {
    EXPECT_GT(serial->treeUnreadableBlocks(), 0u);
  }
  for (const unsigned threads : {2u, 8u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const auto parallel = Build(c, threads);
    ASSERT_NE(parallel, nullptr);
    EXPECT_GT(parallel->foldersReadAhead(), 0u);
    ExpectSameTree(*serial, *parallel);
  }
  EXPECT_EQ(serial->foldersReadAhead(), 0u);
}

// On a tool-made ext4 of today's defaults (64bit, flex_bg, metadata_csum, a
// journal; inodes in several groups) and without hard links, the subtrees
// are linked side by side, and the tree is the one fls lists.
TEST(ParallelWalk, LinksSubtreesApartAsFlsListsTheTree) {
  const DecodeCase c{"ext4.img", {}};
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  const auto volume = Build(c, 8);
  ASSERT_NE(volume, nullptr);
  EXPECT_GT(volume->subtreesLinkedApart(), 1u);
  const testing::Listing tree = testing::ListTree(*volume);
  const testing::Listing fls = testing::ListWithFls(FixturePath(c.image), 0);
  if (fls.empty()) GTEST_SKIP() << "fls unavailable";
  ASSERT_EQ(fls.size(), tree.size());
  for (const auto& [path, entry] : fls) {
    const auto found = tree.find(path);
    ASSERT_NE(found, tree.end()) << path;
    EXPECT_EQ(found->second.inode, entry.inode) << path;
    EXPECT_EQ(found->second.kind, entry.kind) << path;
  }
}

// export-ext2 and export-nofiletype hold a hard link; honest-htree's /big is
// a hashed folder of 159 blocks, sector 4,594 one of them.
INSTANTIATE_TEST_SUITE_P(Fixtures, ParallelWalk,
                         ::testing::Values(DecodeCase{"export-ext2.img", {}}, DecodeCase{"export-ext4.img", {}},
                                           DecodeCase{"export-nofiletype.img", {}},
                                           DecodeCase{"export-inline.img", {}}, DecodeCase{"honest-htree.img", {}},
                                           DecodeCase{"honest-htree.img", {4594}}));

// The progress of a build, as the progress dialog would receive it: which
// threads call it, and a stop asked for after the `stopAfter`th step of the
// inode decode (one step per group).
class StoppingWindow : public ProgressWindow {
 public:
  StoppingWindow(ProgressSink& sink, int stopAfter) : sink_(sink), stopAfter_(stopAfter) {}
  void Begin(std::uint64_t, std::uint64_t) override {
    threads.insert(std::this_thread::get_id());
    ++begins_;
  }
  void Step() override {
    threads.insert(std::this_thread::get_id());
    if (begins_ == 1 && ++steps_ == stopAfter_) sink_.RequestStop();
  }
  void SetPosition(std::uint64_t) override { threads.insert(std::this_thread::get_id()); }
  std::set<std::thread::id> threads;

 private:
  ProgressSink& sink_;
  int stopAfter_;
  int begins_ = 0;
  int steps_ = 0;
};

// A stop asked for during the decode ends it after the same group on any
// number of threads, and the progress is only ever reported on the thread
// that builds.
TEST(ParallelDecodeProgress, StopsAfterTheSameGroupAndReportsOnTheBuildingThread) {
  const DecodeCase c{"placement-classic3.img", {}};
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  auto stoppedBuild = [&](unsigned threads, std::set<std::thread::id>* callers) {
    ProgressSink sink;
    StoppingWindow window(sink, 20);
    sink.set_window(&window);
    auto volume = Build(c, threads, &sink);
    *callers = window.threads;
    return volume;
  };
  std::set<std::thread::id> serialCallers;
  std::set<std::thread::id> parallelCallers;
  const auto serial = stoppedBuild(1, &serialCallers);
  const auto parallel = stoppedBuild(4, &parallelCallers);
  ASSERT_NE(serial, nullptr);
  ASSERT_NE(parallel, nullptr);
  // The decode did stop: the groups after the 20th were never merged.
  const std::uint32_t lastKey = serial->tree().inodes.keys().back();
  EXPECT_LT(lastKey, 20u * serial->fileSystem().inodesPerGroup() + 1);
  ExpectSameTree(*serial, *parallel);
  EXPECT_EQ(serialCallers, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_EQ(parallelCallers, std::set<std::thread::id>{std::this_thread::get_id()});
}

// 16,384 groups of 256 blocks with eight inodes each (mke2fs -g 256), the
// folders spread over many of them: most groups have nothing to read and
// those that do have small tables, so the workers take many groups at a
// time; the tree is still the serial decode's.
TEST(ParallelDecodeBatches, ManySmallGroupsGiveTheSerialTree) {
  testing::TempDir dir;
  for (int d = 1; d <= 40; ++d) {
    const auto folder = dir / ("tree/d" + std::to_string(d));
    std::filesystem::create_directories(folder);
    for (int f = 1; f <= 5; ++f) std::ofstream(folder / ("f" + std::to_string(f))) << d << " " << f << "\n";
  }
  const std::string image = (dir / "groups.img").string();
  if (testing::RunCommand("PATH=$PATH:/usr/sbin:/sbin mke2fs -q -F -t ext4 -O ^resize_inode -b 1024 -g 256 -N 131072 -d '" +
                          (dir / "tree").string() + "' '" + image + "' 4G >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "mke2fs could not make the image";
  }
  const auto serial = BuildFrom(image, {}, 1);
  ASSERT_NE(serial, nullptr);
  ASSERT_EQ(serial->fileSystem().groups.size(), 16384u);
  std::set<std::uint32_t> groupsWithInodes;
  for (const std::uint32_t key : serial->tree().inodes.keys()) {
    if (key != 0) groupsWithInodes.insert((key - 1) / serial->fileSystem().inodesPerGroup());
  }
  EXPECT_GE(groupsWithInodes.size(), 20u);
  EXPECT_EQ(serial->Totals().files, 200u);
  for (const unsigned threads : {2u, 8u, 0u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const auto parallel = BuildFrom(image, {}, threads);
    ASSERT_NE(parallel, nullptr);
    ExpectSameTree(*serial, *parallel);
  }
}

// Images with inodes in several groups: flex_bg tables packed in group 0
// (placement-classic3, 1 KiB blocks, 4 inodes a block: sector 628 is the
// second block of group 5's table), tables in their own groups
// (scans-ext2: sector 16,392 lies in group 2's table; deleted inodes),
// extent trees and large folders.
INSTANTIATE_TEST_SUITE_P(Fixtures, ParallelDecode,
                         ::testing::Values(DecodeCase{"placement-classic3.img", {}},
                                           DecodeCase{"placement-classic3.img", {628}},
                                           DecodeCase{"placement-flex.img", {}}, DecodeCase{"scans-ext2.img", {}},
                                           DecodeCase{"scans-ext2.img", {16392}}, DecodeCase{"ext4.img", {}},
                                           DecodeCase{"cli-names.img", {}}));

}  // namespace
}  // namespace ferrox
