// Whole imaging runs over images opened as disks: every guard refuses
// before a byte is written, a full file system fails the run, a logical
// volume with a fault on one physical volume is copied through the same
// loop and equals the volume's bytes where they could be read.
#include "tools/imaging_run.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "storage/source_lists.h"
#include "tests/support/fault_device.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/test_env.h"
#include "tests/tools/image_test_support.h"
#include "tools/image_target.h"
#include "volumes/source_open.h"

namespace ferrox {
namespace {

using testing::FixturePath;
using testing::HaveFixture;
using testing::ReadWholeFile;
using testing::RecordingListener;

// Runs whole imaging jobs from request to outcome, on copies of fixture images, loop devices, a
// logical volume and a device made up in memory, and checks the end state, the messages and the
// bytes on both sides. The fixture opens a large and a small disk image into `lists` and keeps
// their bytes, so that a refused run can be shown to have changed nothing. A RecordingNotifier is
// not passed to the run; it has to be alive before the run starts to collect its messages. Tests
// that mount or attach something undo it before their assertions, as a failed ASSERT returns at
// once.
class ImagingRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test's body from running, so no test works on disks that were
    // not opened.
    if (!HaveFixture("imaging-disk.img") || !HaveFixture("imaging-small.img")) GTEST_SKIP() << "no imaging fixtures";
    // Sources and targets are copies, so a guard that failed could only
    // harm files of this test.
    disk_ = (dir_ / "disk.img").string();
    small_ = (dir_ / "small.img").string();
    std::filesystem::copy_file(FixturePath("imaging-disk.img"), disk_);
    std::filesystem::copy_file(FixturePath("imaging-small.img"), small_);
    ASSERT_TRUE(OpenImage(lists, disk_));
    ASSERT_TRUE(OpenImage(lists, small_));
    // Taken before any run, as the reference for ExpectUntouched and for the expected images.
    diskBytes_ = ReadWholeFile(disk_);
    smallBytes_ = ReadWholeFile(small_);
  }

  // Each call has its own sink, so a stop from an earlier run cannot end this one. The callback
  // answers yes, so a refusal comes from a guard and not from a declined warning. The listener is
  // shared and keeps its rows from run to run.
  ImagingOutcome Run(const ImagingRequest& request) {
    ProgressSink sink;
    return RunImaging(lists, request, listener_, sink, [] { return true; });
  }

  // Compares both files whole, since a write that went astray could land on the source as well as
  // on the target.
  void ExpectUntouched() {
    EXPECT_EQ(ReadWholeFile(disk_), diskBytes_);
    EXPECT_EQ(ReadWholeFile(small_), smallBytes_);
  }

  SourceLists lists;
  testing::TempDir dir_;
  std::string disk_, small_;
  std::vector<std::uint8_t> diskBytes_, smallBytes_;
  RecordingListener listener_;
};

struct GuardCase {
  const char* name;
  const char* sourcePartition;  // empty: the whole disk
  bool toDisk;
  bool targetIsSmall;           // else the source disk
  const char* targetPartition;  // empty: the whole target disk
  const char* sourceStart;
  const char* targetStart;
  // Filled from data() of the text constants and compared as a C string, so those constants must
  // end in a null character.
  const char* message;
};

void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.name; }


class ImagingGuard : public ImagingRun, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(ImagingGuard, RefusesBeforeWritingAByte) {
  const auto& c = GetParam();
  ImagingRequest request;
  // The first character decides: an empty name selects the whole disk, whose item is its path and
  // which has no parent. A partition is named by its item and found through the path of its disk.
  request.sourceItem = *c.sourcePartition ? c.sourcePartition : disk_;
  request.sourceParent = *c.sourcePartition ? disk_ : "";
  request.toDisk = c.toDisk;
  const std::string targetDisk = c.targetIsSmall ? small_ : disk_;
  request.targetItem = *c.targetPartition ? c.targetPartition : targetDisk;
  request.targetParent = *c.targetPartition ? targetDisk : "";
  // For a file target the path is the source image itself, the one file that must not be written.
  request.filePath = c.toDisk ? "" : disk_;
  // A path of its own, so that the check at the end can show that a refused run did not even make
  // a map.
  request.mapPath = (dir_ / "run.map").string();
  request.fields.sourceStart = c.sourceStart;
  request.fields.targetStart = c.targetStart;
  testing::RecordingNotifier notes;
  const auto outcome = Run(request);
  EXPECT_EQ(outcome.end, ImagingEnd::kRefused);
  // Exactly one message: the first guard that refuses ends the run, and no later one adds to it.
  ASSERT_EQ(notes.messages.size(), 1u);
  EXPECT_EQ(notes.messages.front().text, c.message);
  ExpectUntouched();
  EXPECT_FALSE(std::filesystem::exists(request.mapPath));
}

// The room is measured inside the chosen target, so Partition1 is too large for the small disk's
// Partition0 although the disk itself would hold it. Starts count from 0, so 4096 on the small
// disk and 2048 in Partition1 are the first sectors past the end. 2^55 sectors are 2^64 bytes,
// which would wrap to offset 0 if the product were not checked.
INSTANTIATE_TEST_SUITE_P(
    Targets, ImagingGuard,
    ::testing::Values(
        GuardCase{"fileIsTheSource", "", false, false, "", "0", "0", kTargetIsSourceText.data()},
        GuardCase{"diskIsTheSource", "", true, false, "", "0", "0", kTargetIsSourceText.data()},
        GuardCase{"partitionOverlapsItsDisk", "Partition0", true, false, "", "0", "3000",
                  kTargetIsSourceText.data()},
        GuardCase{"partitionOntoItself", "Partition0", true, false, "Partition0", "0", "0",
                  kTargetIsSourceText.data()},
        GuardCase{"diskTooSmall", "", true, true, "", "0", "0", kTargetTooSmallText.data()},
        GuardCase{"partitionTooSmallThoughItsDiskIsNot", "Partition1", true, true, "Partition0", "0", "0",
                  kTargetTooSmallText.data()},
        GuardCase{"targetStartAtTheEnd", "Partition1", true, true, "", "0", "4096", kBadTargetStartText.data()},
        GuardCase{"targetStart2To55", "Partition1", true, true, "", "0", "36028797018963968",
                  kBadTargetStartText.data()},
        GuardCase{"targetStartNegative", "Partition1", true, true, "", "0", "-1", kBadTargetStartText.data()},
        GuardCase{"targetStartExponent", "Partition1", true, true, "", "0", "1e3", kBadTargetStartText.data()},
        GuardCase{"sourceStartAtTheEnd", "Partition1", true, true, "", "2048", "0", kBadSourceStartText.data()},
        GuardCase{"sourceStart2To55", "", true, true, "", "36028797018963968", "0", kBadSourceStartText.data()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImagingRun, APartitionToAPartitionOfAnotherDiskLandsAtItsTargetStart) {
  ImagingRequest request;
  request.sourceParent = disk_;
  request.sourceItem = "Partition1";
  request.toDisk = true;
  request.targetParent = small_;
  request.targetItem = "Partition0";
  // Both starts count from the beginning of their partition, not of the disk: 24 is disk sector
  // 6144 + 24 = 6168 in the source and 2048 + 24 = 2072 in the target.
  request.fields.sourceStart = "24";
  request.fields.sectorCount = "1000";
  request.fields.targetStart = "24";
  request.mapPath = (dir_ / "run.map").string();
  const auto outcome = Run(request);
  ASSERT_EQ(outcome.end, ImagingEnd::kComplete);
  const auto after = ReadWholeFile(small_);
  // The window is sectors 6168..7167 of the disk (shortened to 1000 by the
  // count); it lands at sector 2048 + 24 of the small disk.
  EXPECT_TRUE(std::equal(after.begin() + (2048 + 24) * 512, after.begin() + (2048 + 24 + 1000) * 512,
                         diskBytes_.begin() + (6144 + 24) * 512));
  // The sectors around the window, 0 to 2071 and from 3072 on, must be as before; a wrong offset
  // or length would show here even if the copied part matched.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + (2048 + 24) * 512, smallBytes_.begin()));
  EXPECT_TRUE(std::equal(after.begin() + (2048 + 24 + 1000) * 512, after.end(),
                         smallBytes_.begin() + (2048 + 24 + 1000) * 512));
  if (!testing::HaveDdrescuelog()) return;
  std::string out;
  // Prints the first and last sector the map holds as copied. They are numbers on the source disk,
  // 6168 to 7167, and not counted from the window's start.
  testing::RunCommand("ddrescuelog -l+ -b512 '" + request.mapPath + "' | sed -n '1p;$p'", &out);
  EXPECT_EQ(out, "6168\n7167\n");
}

TEST_F(ImagingRun, AStopThenAResumeGivesTheImageOfOneRun) {
  const std::set<std::uint64_t> bad = {100, 5000, 5001, 16000};
  testing::FaultPlan plan;
  plan.badSectors = bad;
  // Stays in force to the end of the test, so the stopped run and the resumed one meet the same
  // bad sectors.
  testing::ScopedFaultyPaths faulty({{disk_, plan}});
  ImagingRequest request;
  request.sourceItem = disk_;
  // No map path is given, so the map goes beside the image as copy.img.map, and the resume finds
  // it there.
  request.filePath = (dir_ / "copy.img").string();

  class StopAfter final : public ImageListener {
   public:
    explicit StopAfter(ProgressSink& sink) : sink_(sink) {}
    void SectorsHandled(std::uint64_t sectors, std::uint64_t) override {
      // Not an equality, as the count may grow by many sectors at a time and step over 6144. The
      // first three bad sectors lie below that mark and 16000 above it.
      if (sectors >= 6144) sink_.RequestStop();
    }
    ProgressSink& sink_;
  };
  ProgressSink sink;
  StopAfter stopper(sink);
  // Without a callback there is nobody to confirm a warning; a run to a file does without one.
  auto outcome = RunImaging(lists, request, stopper, sink, nullptr);
  ASSERT_EQ(outcome.end, ImagingEnd::kStopped);

  // The request is otherwise unchanged, so the window matches the saved map. Run brings a new
  // sink, in which no stop is pending.
  request.resume = true;
  outcome = Run(request);
  ASSERT_EQ(outcome.end, ImagingEnd::kComplete);
  EXPECT_EQ(ReadWholeFile(request.filePath), testing::WithFilledSectors(diskBytes_, bad));
  if (!testing::HaveDdrescuelog()) return;
  EXPECT_EQ(testing::DdrescuelogBadSectors(request.filePath + ".map"),
            (std::vector<std::uint64_t>(bad.begin(), bad.end())));
}

TEST_F(ImagingRun, AResumeWithAMapOfAnotherWindowIsRefused) {
  ImagingRequest request;
  request.sourceItem = disk_;
  request.filePath = (dir_ / "copy.img").string();
  request.fields.sectorCount = "100";
  ASSERT_EQ(Run(request).end, ImagingEnd::kComplete);
  const auto copied = ReadWholeFile(request.filePath);
  // The map on disk describes 100 sectors from the first run. Going on with it for a window of 200
  // would rely on statuses recorded for another range.
  request.fields.sectorCount = "200";
  request.resume = true;
  testing::RecordingNotifier notes;
  EXPECT_EQ(Run(request).end, ImagingEnd::kRefused);
  ASSERT_EQ(notes.messages.size(), 1u);
  EXPECT_EQ(notes.messages.front().text, kMapMismatchText);
  EXPECT_EQ(ReadWholeFile(request.filePath), copied);
}

// A full target is no bad sector: the message says it is full, with the
// system's reason, and the outcome keeps that reason.
TEST_F(ImagingRun, AFullFileSystemFailsTheRunSayingTheTargetIsFull) {
  const auto mountPoint = dir_ / "full";
  std::filesystem::create_directory(mountPoint);
  // The disk image is larger than the 1 MiB given here, so the copy must run out of room. Mounting
  // needs privileges, hence the skip.
  if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  ImagingRequest request;
  request.sourceItem = disk_;
  request.filePath = (mountPoint / "copy.img").string();
  // Kept off the small file system, so that the image alone fills it.
  request.mapPath = (dir_ / "copy.map").string();
  testing::RecordingNotifier notes;
  const auto outcome = Run(request);
  ::umount(mountPoint.c_str());
  EXPECT_EQ(outcome.end, ImagingEnd::kWriteFailed);
  EXPECT_EQ(outcome.copy.writeError, ENOSPC);
  ASSERT_FALSE(notes.messages.empty());
  // The last message is the one checked, since this test does not fix how many come before it.
  EXPECT_EQ(notes.messages.back().text, WriteFailedMessage(ENOSPC));
  // rfind with position 0 looks only at the beginning, so this means "starts with": the system's
  // reason may follow the text.
  EXPECT_EQ(notes.messages.back().text.rfind(std::string(kTargetFullText), 0), 0u);
  EXPECT_NE(notes.messages.back().text, kWriteFailedText);
  // Another error gets the general text, so the wording about a full target stays tied to ENOSPC.
  EXPECT_EQ(WriteFailedMessage(EIO), kWriteFailedText);
  ExpectUntouched();
}

TEST_F(ImagingRun, ABlockDeviceInUseIsRefusedBeforeTheWarning) {
  std::string loop;
  if (testing::RunCommand("losetup -f --show '" + small_ + "' 2>/dev/null", &loop) != 0 || loop.empty()) {
    GTEST_SKIP() << "no loop device here";
  }
  // losetup ends the device name with a newline, which would otherwise become part of the path.
  loop.erase(loop.find_last_not_of('\n') + 1);
  // On Linux, O_EXCL without O_CREAT claims a block device: while this descriptor is open, another
  // exclusive open fails with EBUSY.
  const int holder = ::open(loop.c_str(), O_RDONLY | O_EXCL);
  DiskSource target;
  target.path = loop;
  target.vendorId = loop;
  target.sizeBytes = smallBytes_.size();
  // The loop device was not opened as an image, so it is entered by hand; the request then names
  // it by this path.
  lists.diskSources.push_back(target);
  ImagingRequest request;
  request.sourceParent = disk_;
  request.sourceItem = "Partition1";
  request.toDisk = true;
  request.targetItem = loop;
  request.mapPath = (dir_ / "run.map").string();
  testing::RecordingNotifier notes;
  bool asked = false;
  ProgressSink sink;
  // The assignment also gives the answer yes, so `asked` stays false only if the callback was not
  // called at all.
  const auto outcome = RunImaging(lists, request, listener_, sink, [&] { return asked = true; });
  // The descriptor is closed before the device is detached, and both come before the first
  // assertion, so a failure leaves no loop device behind.
  if (holder >= 0) ::close(holder);
  testing::RunCommand("losetup -d " + loop);
  ASSERT_GE(holder, 0);
  EXPECT_EQ(outcome.end, ImagingEnd::kRefused);
  EXPECT_FALSE(asked);
  ASSERT_EQ(notes.messages.size(), 1u);
  EXPECT_EQ(notes.messages.front().text, kTargetBusyText);
  ExpectUntouched();
}

TEST(ImagingFileTarget, AFileOnAFileSystemOfTheSourceDiskIsRefused) {
  SourceLists lists;
  testing::TempDir dir;
  const auto backing = (dir / "fs.img").string();
  if (testing::RunCommand("truncate -s 8M '" + backing + "' && mke2fs -q -t ext4 -F '" + backing + "' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "mke2fs failed";
  }
  std::string loop;
  if (testing::RunCommand("losetup -f --show '" + backing + "' 2>/dev/null", &loop) != 0 || loop.empty()) {
    GTEST_SKIP() << "no loop device here";
  }
  loop.erase(loop.find_last_not_of('\n') + 1);
  const auto mountPoint = dir / "mnt";
  std::filesystem::create_directory(mountPoint);
  // Remembered instead of checked at once, so that the loop device is detached on a machine that
  // cannot mount as well.
  const bool mounted = ::mount(loop.c_str(), mountPoint.c_str(), "ext4", 0, nullptr) == 0;
  DiskSource source;
  source.path = loop;
  source.vendorId = loop;
  source.sizeBytes = 8u << 20;
  lists.diskSources.push_back(source);
  ImagingRequest request;
  request.sourceItem = loop;
  // The file would lie on a file system whose blocks are on the source disk, so writing the image
  // would change the disk while it is read.
  request.filePath = (mountPoint / "copy.img").string();
  testing::RecordingNotifier notes;
  ProgressSink sink;
  RecordingListener listener;
  const auto outcome = RunImaging(lists, request, listener, sink, nullptr);
  // Asked before the unmount, as the path leads to the mounted file system only until then.
  const bool created = std::filesystem::exists(request.filePath);
  if (mounted) ::umount(mountPoint.c_str());
  testing::RunCommand("losetup -d " + loop);
  if (!mounted) GTEST_SKIP() << "cannot mount here";
  EXPECT_EQ(outcome.end, ImagingEnd::kRefused);
  ASSERT_EQ(notes.messages.size(), 1u);
  EXPECT_EQ(notes.messages.front().text, kTargetOnSourceText);
  EXPECT_FALSE(created);
}

TEST(ImagingLogicalVolume, AFaultOnOnePhysicalVolumeIsRetriedFilledAndListed) {
  for (const char* name : {"lvm-pair-a.img", "lvm-pair-b.img", "lvm-fs-lvspan.img"}) {
    if (!HaveFixture(name)) GTEST_SKIP() << "no " << name;
  }
  SourceLists lists;
  testing::TempDir dir;
  const std::string a = FixturePath("lvm-pair-a.img"), b = FixturePath("lvm-pair-b.img");
  // lvspan's second segment is sectors 8192.. of b and of the volume alike.
  const std::set<std::uint64_t> badOnB = {9000, 9001, 12000};
  testing::FaultPlan plan;
  plan.badSectors = badOnB;
  // Set before the images are opened, so that the volume's second half is read through the faults.
  testing::ScopedFaultyPaths faulty({{b, plan}});
  ASSERT_TRUE(OpenImage(lists, a));
  ASSERT_TRUE(OpenImage(lists, b));
  ImagingRequest request;
  // The volume is asked for through a, although the bad sectors are on b; its extents lie on both,
  // so both images have to be open.
  request.sourceParent = a;
  request.sourceItem = "lvspan";
  request.lvmSource = true;
  request.filePath = (dir / "lv.img").string();
  RecordingListener listener;
  ProgressSink sink;
  const auto outcome = RunImaging(lists, request, listener, sink, nullptr);
  ASSERT_EQ(outcome.end, ImagingEnd::kComplete);
  const std::vector<std::uint64_t> expected(badOnB.begin(), badOnB.end());
  // The rows must carry the volume's own sector numbers. In this layout they equal those on b, so
  // the set can be compared as it stands.
  EXPECT_EQ(listener.listed, expected);
  const auto volume = ReadWholeFile(FixturePath("lvm-fs-lvspan.img"));
  const auto image = ReadWholeFile(request.filePath);
  ASSERT_EQ(image.size(), 16384u * 512);
  auto readable = volume;
  // The resize brings the fixture to the volume's 16384 sectors, with zeros after its end if it is
  // shorter, so the comparison covers the whole image.
  readable.resize(image.size(), 0);
  EXPECT_EQ(image, testing::WithFilledSectors(readable, badOnB));
  if (!testing::HaveDdrescuelog()) return;
  EXPECT_EQ(testing::DdrescuelogBadSectors(request.filePath + ".map"), expected);
}

// A logical volume whose metadata claims 2^64 - 1 bytes (its size
// saturates): the whole of it is a window whose last sector ends past 2^64,
// which is refused with a message before any file is made, not copied as 0
// sectors.
TEST(ImagingRunHugeSource, AWindowPastTwoToThe64IsRefusedBeforeAnythingIsMade) {
  class HugeDevice final : public Device {
   public:
    std::size_t ReadAt(std::uint64_t, void* buffer, std::size_t length) override {
      std::memset(buffer, 0, length);
      return length;
    }
    std::size_t WriteAt(std::uint64_t, const void*, std::size_t) override { return 0; }
    // 2^64 - 1 bytes are 2^55 - 1 full sectors and one of 511 bytes; rounded up to whole sectors
    // they come to 2^64, which is 0 in 64 bits.
    std::uint64_t Size() const override { return ~std::uint64_t{0}; }
  };
  testing::TempDir dir;
  ImagingEnds ends;
  ends.source.device = std::make_unique<HugeDevice>();
  ends.source.size = ~std::uint64_t{0};
  ends.source.logicalVolume = true;
  ImagingRequest request;
  request.sourceItem = "lv";
  request.filePath = (dir / "copy.img").string();
  testing::RecordingNotifier notes;
  RecordingListener listener;
  ProgressSink sink;
  // Takes the source already resolved, so the test can hand in a device of this size without an
  // image whose metadata claims it.
  const auto outcome = RunResolvedImaging(std::move(ends), request, listener, sink, nullptr);
  EXPECT_EQ(outcome.end, ImagingEnd::kRefused);
  ASSERT_EQ(notes.messages.size(), 1u);
  EXPECT_EQ(notes.messages.front().text, kWindowTooLargeText);
  EXPECT_FALSE(std::filesystem::exists(request.filePath));
  // The map is checked as well as the image, since a map left by a refused run could be taken up
  // by a later resume.
  EXPECT_FALSE(std::filesystem::exists(request.filePath + ".map"));
}

}  // namespace
}  // namespace ferrox
