/*
 * Tests drive enumeration, mount point matching and image opening on a fake system made of
 * ordinary files. FakeSystem hands its directory roots to EnumerateDrives and AssignDriveLetters
 * in place of the real /sys, /dev and mountinfo, so no hardware is needed. Results gather in a
 * SourceLists object, which some tests fill by hand to isolate one step. The fake tree has to be
 * complete before the call that reads it, and the TempDir must outlive that call.
 */
#include "volumes/source_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "storage/source_lists.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/test_env.h"

namespace ferrox {
namespace {

namespace fs = std::filesystem;

// Missing parent directories are made first and old contents are replaced. The temporary stream
// closes at the end of the statement, so the text is on disk before the next step reads it.
void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A fake /sys, /dev and mountinfo: disks are sparse image files in dev.
class FakeSystem {
 public:
  explicit FakeSystem(const testing::TempDir& dir) {
    roots.sysfs = (dir / "sys").string();
    roots.dev = (dir / "dev").string();
    roots.mountinfo = (dir / "mountinfo").string();
    fs::create_directories(roots.sysfs + "/block");
    fs::create_directories(roots.dev);
    // An empty mount table must exist from the start; Mount later appends lines to it.
    Write(roots.mountinfo, "");
  }

  // Text attributes end in a newline, as in the real sysfs, so readers have to trim them. Without
  // a device node the disk is still listed under sysfs but cannot be opened.
  void AddDisk(const std::string& name, const std::string& vendor, const std::string& model, const std::string& rev,
               bool removable, bool withDeviceNode = true, std::uint64_t size = 1 << 20) {
    const fs::path block = fs::path(roots.sysfs) / "block" / name;
    Write(block / "device" / "vendor", vendor + "\n");
    Write(block / "device" / "model", model + "\n");
    Write(block / "device" / "rev", rev + "\n");
    Write(block / "removable", removable ? "1\n" : "0\n");
    // sysfs counts 512-byte sectors whatever the disk, so the default 1 MiB is written as 2048.
    Write(block / "size", std::to_string(size / 512) + "\n");
    if (withDeviceNode) {
      const fs::path node = fs::path(roots.dev) / name;
      // The file must exist before it can be resized. Growing it writes no data, which keeps even
      // large disks cheap.
      std::ofstream(node).close();
      fs::resize_file(node, size);
    }
  }

  // A partition NAME of DISK starting at START, mounted at MOUNT.
  void Mount(const std::string& disk, const std::string& partition, std::uint64_t start, const std::string& majorMinor,
             const std::string& mountPoint) {
    const fs::path dir = fs::path(roots.sysfs) / "block" / disk / partition;
    Write(dir / "partition", "1\n");
    Write(dir / "start", std::to_string(start) + "\n");
    fs::create_directories(fs::path(roots.sysfs) / "dev" / "block");
    // This link leads from a device number such as 8:33 to the partition's directory, tying a
    // mount line to a disk and start sector. Creating it throws if the number is already used, so
    // each Mount call needs its own.
    fs::create_directory_symlink(dir, fs::path(roots.sysfs) / "dev" / "block" / majorMinor);
    // Appending keeps the order of the Mount calls. The mount point is written as given, so the
    // caller must escape spaces.
    std::ofstream(roots.mountinfo, std::ios::app)
        << "30 1 " << majorMinor << " / " << mountPoint << " rw,relatime shared:1 - ext4 /dev/" << partition
        << " rw\n";
  }

  SystemRoots roots;
};

PartitionRecord PartitionAt(std::uint64_t start) {
  PartitionRecord record;
  record.name = "Partition" + std::to_string(start);
  record.startSector = start;
  return record;
}

TEST(EnumerateDrives, NumbersFollowNameOrderAndSkipUnopenable) {
  testing::TempDir dir;
  SourceLists lists;
  FakeSystem system(dir);
  system.AddDisk("sda", "ATA     ", "WDC WD10EZEX-08W", "1A01", false);
  system.AddDisk("sdb", "ATA", "absent", "1", false, /*withDeviceNode=*/false);
  // sysfs strings are text, never digit pairs: they are only trimmed.
  system.AddDisk("sdc", "2020574443", "USB Stick", "4142", true);
  system.AddDisk("ram0", "", "", "", false);
  system.AddDisk("loop0", "", "", "", false);

  testing::RecordingNotifier notifier;
  EnumerateDrives(lists, system.roots);

  // sdb uses up number 1 although it cannot be opened, so sdc keeps number 2. The ram0 and loop0
  // entries are left out even though they have device nodes.
  ASSERT_EQ(lists.diskSources.size(), 2u);
  EXPECT_EQ(lists.diskSources[0].driveNumber, "0");
  EXPECT_EQ(lists.diskSources[0].vendorId, "ATA");
  EXPECT_EQ(lists.diskSources[0].productId, "WDC WD10EZEX-08W");
  EXPECT_EQ(lists.diskSources[0].productRevision, "1A01");
  // The name joins the trimmed vendor, product and revision with no separator.
  EXPECT_EQ(lists.diskSources[0].displayName(), "ATAWDC WD10EZEX-08W01A01");
  EXPECT_EQ(lists.diskSources[0].fixedMedia, 1u);
  EXPECT_EQ(lists.diskSources[0].sizeBytes, 1u << 20);
  EXPECT_EQ(lists.diskSources[0].path, system.roots.dev + "/sda");
  EXPECT_EQ(lists.diskSources[1].driveNumber, "2");
  EXPECT_EQ(lists.diskSources[1].vendorId, "2020574443");
  EXPECT_EQ(lists.diskSources[1].productRevision, "4142");
  EXPECT_EQ(lists.diskSources[1].fixedMedia, 0u);
  // Files answer "not supported" to the geometry query: no message box.
  EXPECT_TRUE(notifier.messages.empty());
  EXPECT_EQ(lists.diskSources[0].cylinders, 0u);
}

TEST(EnumerateDrives, AtMostSixteenDrives) {
  testing::TempDir dir;
  SourceLists lists;
  FakeSystem system(dir);
  // The letters a to r make 18 disks. The sixteenth is sdp with number 15, so sdq and sdr are
  // dropped.
  for (char c = 'a'; c <= 'r'; ++c) system.AddDisk(std::string("sd") + c, "V", "M", "R", false);
  EnumerateDrives(lists, system.roots);
  ASSERT_EQ(lists.diskSources.size(), 16u);
  EXPECT_EQ(lists.diskSources.back().driveNumber, "15");
  EXPECT_EQ(lists.diskSources.back().path, system.roots.dev + "/sdp");
}

TEST(AssignDriveLetters, DriveTwelveIsNotDriveTwo) {
  testing::TempDir dir;
  SourceLists lists;
  FakeSystem system(dir);
  for (char c = 'a'; c <= 'm'; ++c) system.AddDisk(std::string("sd") + c, "V", "M", "R", false);
  // The doubled backslash puts \040 in the file, the mount table's escape for a space, which is
  // expected back decoded.
  system.Mount("sdm", "sdm1", 2048, "8:193", "/media/my\\040disk");
  system.Mount("sdc", "sdc1", 63, "8:33", "/data");

  for (int number : {2, 12}) {
    DiskSource source;
    source.driveNumber = std::to_string(number);
    // Both drives have the same two start sectors, so the start alone cannot decide. Drive 2 must
    // match sdc at 63, and drive 12 must match sdm at 2,048.
    source.partitions = {PartitionAt(63), PartitionAt(2048)};
    lists.diskSources.push_back(source);
  }
  AssignDriveLetters(lists, system.roots);

  EXPECT_EQ(lists.diskSources[0].partitions[0].driveLetter, "/data");
  EXPECT_EQ(lists.diskSources[0].partitions[1].driveLetter, "");
  EXPECT_EQ(lists.diskSources[1].partitions[0].driveLetter, "");
  EXPECT_EQ(lists.diskSources[1].partitions[1].driveLetter, "/media/my disk");
}

TEST(AssignDriveLetters, OnlyTheFirstSourceWithTheNumberAndFirstMount) {
  testing::TempDir dir;
  SourceLists lists;
  FakeSystem system(dir);
  system.AddDisk("sda", "V", "M", "R", false);
  system.Mount("sda", "sda1", 2048, "8:1", "/");
  // A bind mount of the same device later in the table keeps the first text.
  std::ofstream(system.roots.mountinfo, std::ios::app) << "31 30 8:1 /srv /mnt/bind rw - ext4 /dev/sda1 rw\n";

  DiskSource first;
  first.driveNumber = "0";
  first.partitions = {PartitionAt(2048)};
  // Two identical sources compete for one mount; the earlier one in the list gets it and the other
  // stays blank.
  lists.diskSources = {first, first};
  AssignDriveLetters(lists, system.roots);
  EXPECT_EQ(lists.diskSources[0].partitions[0].driveLetter, "/");
  EXPECT_EQ(lists.diskSources[1].partitions[0].driveLetter, "");
}

// Whether a physical volume lies on a drive follows the kind of source it
// was found on, never its path: the same disk as a drive, and as an image
// kept under /dev/shm (a path under /dev).
TEST(OpenImage, PhysicalVolumeKnowsItsSourceKind) {
  if (!testing::HaveFixture("lvm-mbr.img")) GTEST_SKIP() << "no lvm-mbr.img";
  const std::string fixture = testing::FixturePath("lvm-mbr.img");
  testing::TempDir dir;
  SourceLists lists;
  FakeSystem system(dir);
  // The node gets the fixture's size, so the sysfs sector count agrees with the contents that cp
  // puts there next.
  system.AddDisk("sda", "ATA", "PV", "1", false, true, fs::file_size(fixture));
  ASSERT_EQ(testing::RunCommand("cp --sparse=always '" + fixture + "' '" + system.roots.dev + "/sda'"), 0);
  EnumerateDrives(lists, system.roots);
  ASSERT_EQ(lists.physicalVolumes.size(), 1u);
  EXPECT_EQ(lists.physicalVolumes[0].inPartition, 1u);
  EXPECT_EQ(lists.physicalVolumes[0].onPhysicalDrive, 1u);

  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm)) GTEST_SKIP() << "no /dev/shm";
  // The process id keeps test runs going on at the same time from sharing one image.
  const std::string image = (shm / ("ferrox-pv-kind-" + std::to_string(::getpid()) + ".img")).string();
  ASSERT_EQ(testing::RunCommand("cp --sparse=always '" + fixture + "' '" + image + "'"), 0);
  const auto growth = OpenImage(lists, image);
  // The image is removed before the assertions, because a failing ASSERT returns at once and would
  // leave it in shared memory.
  fs::remove(image);
  ASSERT_TRUE(growth);
  // The drive's volume is already in the list, so growth is 1, not the total of 2, and the new
  // entry has index 1.
  ASSERT_EQ(*growth, 1u);
  EXPECT_EQ(lists.physicalVolumes[1].devicePath, image);
  EXPECT_EQ(lists.physicalVolumes[1].onPhysicalDrive, 0u);
}

TEST(OpenImage, BillionByteImage) {
  testing::TempDir dir;
  SourceLists lists;
  const auto path = (dir / "disk.img").string();
  std::ofstream(path).close();
  fs::resize_file(path, 1000000000);

  // A non-zero value makes the reset visible after a successful open.
  lists.lvmDiscovery = 7;
  const auto growth = OpenImage(lists, path);
  ASSERT_TRUE(growth);
  // Growth counts physical volumes, not sources: it is 0 here although one disk source was added.
  EXPECT_EQ(*growth, 0u);
  EXPECT_EQ(lists.lvmDiscovery, 0u);
  ASSERT_EQ(lists.diskSources.size(), 1u);
  const auto& source = lists.diskSources[0];
  EXPECT_EQ(source.sizeBytes, 1000000000u);
  EXPECT_EQ(source.path, path);
  EXPECT_EQ(source.displayName(), path);
  EXPECT_EQ(source.bytesPerSector, 512u);
  // An image has no geometry; the sum checks all three fields at once.
  EXPECT_EQ(source.cylinders + source.tracksPerCylinder + source.sectorsPerTrack, 0u);
  EXPECT_TRUE(source.driveNumber.empty());
}

TEST(OpenImage, MissingImageChangesNothing) {
  testing::TempDir dir;
  SourceLists lists;
  testing::RecordingNotifier notifier;
  lists.lvmDiscovery = 2;
  EXPECT_FALSE(OpenImage(lists, (dir / "missing.img").string()));
  // A directory exists but is no image, so it is refused just like a missing path.
  EXPECT_FALSE(OpenImage(lists, dir.path().string()));
  EXPECT_TRUE(lists.diskSources.empty());
  EXPECT_TRUE(lists.physicalVolumes.empty());
  // Unlike a successful open, a failed one leaves the earlier value in place.
  EXPECT_EQ(lists.lvmDiscovery, 2u);
  EXPECT_TRUE(notifier.messages.empty());
}

}  // namespace
}  // namespace ferrox
