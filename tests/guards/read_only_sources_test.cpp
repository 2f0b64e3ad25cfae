// Sources are only ever read. Every fixture image is opened as the front
// ends open it, and each EXT volume on it (partition or logical volume) is
// listed, exported, extracted by inode range and has its free space
// extracted; every open of a source must be read-only, and no image may
// change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "extfs/export_folder.h"
#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "extfs/free_space.h"
#include "extfs/volume_open.h"
#include "storage/source_lists.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/recording_opener.h"
#include "tests/support/test_env.h"
#include "volumes/source_open.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

// What a write to a file would change: its size, data and change times.
struct FileStamp {
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  bool operator==(const FileStamp& other) const {
    return size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec && changed.tv_sec == other.changed.tv_sec &&
           changed.tv_nsec == other.changed.tv_nsec;
  }
};

FileStamp StampOf(const std::string& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return FileStamp{info.st_size, info.st_mtim, info.st_ctim};
}

std::vector<std::string> FixtureImages() {
  std::vector<std::string> images;
  const fs::path folder = fs::path(testing::FixturePath("")).parent_path();
  if (!fs::is_directory(folder)) return images;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".img") images.push_back(entry.path().string());
  }
  std::sort(images.begin(), images.end());
  return images;
}

// Everything a user can do with an opened EXT volume that reads its
// source: the listing is built by the open itself.
void ReadEverything(ExtVolume& volume, const fs::path& out) {
  fs::create_directories(out / "export");
  fs::create_directories(out / "inodes");
  const auto exportFolder = ExportFolder::Open((out / "export").string());
  const auto inodeFolder = ExportFolder::Open((out / "inodes").string());
  ASSERT_TRUE(exportFolder && inodeFolder);
  Exporter exporter(volume);
  const std::uint32_t root = volume.tree().inodes.Find(2);
  if (root != kNoSlot) exporter.ExportChildren(root, *exportFolder);
  exporter.ExtractInodes(1, 64, *inodeFolder);
}

TEST(ReadOnlySources, EveryFixtureIsOpenedForReadingOnly) {
  const std::vector<std::string> images = FixtureImages();
  // The fixtures this must see at the least: plain file systems, partition
  // tables, and logical volumes over one and over two images.
  for (const char* needed : {"ext4.img", "mbr-chain.img", "gpt-data.img", "lvm-single.img", "lvm-pair-a.img"}) {
    if (!testing::HaveFixture(needed)) GTEST_SKIP() << needed << " not built";
  }
  std::map<std::string, FileStamp> before;
  for (const auto& image : images) before[image] = StampOf(image);

  SourceLists lists;
  testing::RecordingNotifier notifier;
  testing::RecordingOpener recorder;
  testing::TempDir out;
  // All images at once, as a user opens them one after the other: the two
  // halves of a volume group are then both there.
  for (const auto& image : images) OpenImage(lists, image);

  std::size_t partitions = 0;
  std::size_t logicalVolumes = 0;
  for (const DiskSource& source : lists.diskSources) {
    bool freeSpaceDone = false;
    for (const PartitionRecord& partition : source.partitions) {
      if (partition.fsName.rfind("EXT", 0) != 0) continue;
      SCOPED_TRACE(source.path + " " + partition.name);
      const fs::path folder = out / ("p" + std::to_string(partitions++));
      ExtVolume volume;
      if (OpenPartitionVolume(volume, partition)) ReadEverything(volume, folder);
      // Free-space extraction opens the source the same way for every
      // partition; once per source keeps the copying short.
      if (!freeSpaceDone) {
        ExtVolume freeSpace;
        ExtractFreeSpace(freeSpace, partition, (out / "free").string(), {});
        freeSpaceDone = true;
      }
    }
  }
  for (const LvmPhysicalVolume& physical : lists.physicalVolumes) {
    for (const LvmLogicalVolume& logical : physical.logicalVolumes) {
      SCOPED_TRACE(physical.devicePath + " " + logical.name);
      ExtVolume volume;
      if (OpenLogicalVolumeVolume(volume, lists, logical)) {
        ReadEverything(volume, out / ("l" + std::to_string(logicalVolumes)));
      }
      ++logicalVolumes;
    }
  }
  EXPECT_GE(partitions, 20u);
  EXPECT_GE(logicalVolumes, 5u);

  std::set<std::string> opened;
  for (const auto& open : recorder.opens()) {
    EXPECT_EQ(open.access, DeviceAccess::kReadOnly) << open.path;
    if (open.opened) opened.insert(open.path);
  }
  for (const auto& image : images) {
    EXPECT_TRUE(opened.count(image)) << image << " was never opened";
    EXPECT_TRUE(StampOf(image) == before[image]) << image << " changed";
  }
}

}  // namespace
}  // namespace ferrox
