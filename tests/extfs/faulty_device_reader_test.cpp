// The EXT reader and export over a device that delays its reads or cuts
// them short: the volume reads only through the device it is given, and
// what it lists and exports does not depend on how fast the reads come.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "extfs/export_writer.h"
#include "extfs/ext_volume.h"
#include "tests/extfs/export_test_support.h"
#include "tests/extfs/ext_test_support.h"
#include "tests/support/fault_device.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/recording_opener.h"

namespace ferrox {
namespace {

using testing::FaultInjectingDevice;
using testing::FaultPlan;
using testing::FixturePath;
using testing::HaveFixture;

struct ReaderCase {
  const char* image;
  std::uint64_t startSector;
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.image << " at sector " << c.startSector; }

// A volume of the case's image read through `device`; null when its tree
// cannot be built.
std::unique_ptr<ExtVolume> VolumeOver(std::unique_ptr<Device> device, const ReaderCase& c) {
  auto volume = std::make_unique<ExtVolume>();
  volume->ConfigureForDevice(std::move(device), c.startSector);
  if (!volume->BuildTree()) return nullptr;
  return volume;
}

std::unique_ptr<Device> OpenImage(const ReaderCase& c) {
  return OpenPosixDevice(FixturePath(c.image), DeviceAccess::kReadOnly);
}

class FaultyDeviceReader : public ::testing::TestWithParam<ReaderCase> {};

// With no fault planned, and with every read delayed, the wrapped device
// gives the listing the plain device gives, and the build reads through
// the wrapper only: it opens nothing by path.
TEST_P(FaultyDeviceReader, SameListingThroughTheWrapper) {
  const ReaderCase& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  testing::RecordingNotifier notifier;
  const auto plain = VolumeOver(OpenImage(c), c);
  ASSERT_NE(plain, nullptr);
  const testing::Listing expected = testing::ListTree(*plain);
  ASSERT_GT(expected.size(), 5u);

  for (const FaultPlan& plan : {FaultPlan{}, FaultPlan{{}, 0, std::chrono::milliseconds(1)}}) {
    SCOPED_TRACE(plan.delayPerRead.count() ? "slow reads" : "no faults");
    auto wrapped = std::make_unique<FaultInjectingDevice>(OpenImage(c), plan);
    FaultInjectingDevice* counter = wrapped.get();
    testing::RecordingOpener opens;
    const auto volume = VolumeOver(std::move(wrapped), c);
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(opens.opens().empty());
    EXPECT_EQ(testing::ListTree(*volume), expected);
    EXPECT_EQ(volume->tree().dirCount, plain->tree().dirCount);
    EXPECT_EQ(volume->tree().fileCount, plain->tree().fileCount);
    EXPECT_GT(counter->readCount(), 2u);
  }
  EXPECT_TRUE(notifier.messages.empty());
}

// A read cut short leaves the rest of the buffer zero and says so by its
// count. Whatever the reader then lists (or whether it lists anything) is
// for its failure reporting to say; it must not invent entries or change
// the ones it has.
TEST_P(FaultyDeviceReader, ShortReadsInventNothing) {
  const ReaderCase& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  testing::RecordingNotifier notifier;
  const auto plain = VolumeOver(OpenImage(c), c);
  ASSERT_NE(plain, nullptr);
  const testing::Listing full = testing::ListTree(*plain);
  for (const std::size_t cap : {65536u, 4096u, 512u}) {
    SCOPED_TRACE("reads cut at " + std::to_string(cap) + " bytes");
    FaultPlan plan;
    plan.maxBytesPerRead = cap;
    const auto volume = VolumeOver(std::make_unique<FaultInjectingDevice>(OpenImage(c), plan), c);
    if (!volume) continue;
    for (const auto& [path, entry] : testing::ListTree(*volume)) {
      const auto found = full.find(path);
      ASSERT_NE(found, full.end()) << path;
      EXPECT_EQ(found->second, entry) << path;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FaultyDeviceReader,
                         ::testing::Values(ReaderCase{"ext2-1k.img", 0}, ReaderCase{"ext3.img", 0},
                                           ReaderCase{"ext4.img", 0}, ReaderCase{"export-mbr.img", 2048}),
                         [](const auto& info) { return testing::CaseNameOf(info.param.image); });

struct ExportCase {
  const char* image;
  const char* manifest;
};

void PrintTo(const ExportCase& c, std::ostream* out) { *out << c.image; }

class FaultyDeviceExport : public ::testing::TestWithParam<ExportCase> {};

// Export through the wrapper, without faults and with every read delayed,
// writes the source tree byte for byte, reports nothing failed and reads
// only through the wrapper.
TEST_P(FaultyDeviceExport, ReproducesTheSourceTree) {
  const ExportCase& c = GetParam();
  if (!HaveFixture(c.image)) GTEST_SKIP() << c.image << " not built";
  const ReaderCase reader{c.image, 0};
  for (const FaultPlan& plan : {FaultPlan{}, FaultPlan{{}, 0, std::chrono::milliseconds(1)}}) {
    SCOPED_TRACE(plan.delayPerRead.count() ? "slow reads" : "no faults");
    auto wrapped = std::make_unique<FaultInjectingDevice>(OpenImage(reader), plan);
    FaultInjectingDevice* counter = wrapped.get();
    const auto volume = VolumeOver(std::move(wrapped), reader);
    ASSERT_NE(volume, nullptr);
    const std::size_t readsOfTheBuild = counter->readCount();
    testing::TempDir out;
    testing::RecordingListener listener;
    Exporter exporter(*volume, &listener);
    testing::RecordingOpener opens;
    EXPECT_TRUE(exporter.ExportChildren(volume->tree().inodes.Find(2), testing::OpenFolder(out.path())));
    EXPECT_TRUE(opens.opens().empty());
    EXPECT_TRUE(listener.failed.empty());
    EXPECT_EQ(testing::ManifestOf(out.path()), testing::ReadText(FixturePath(c.manifest)));
    EXPECT_GT(counter->readCount(), readsOfTheBuild);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FaultyDeviceExport,
                         ::testing::Values(ExportCase{"export-ext2.img", "export-ext2.sha256"},
                                           ExportCase{"export-ext4.img", "export-ext4.sha256"}),
                         [](const auto& info) {
                           std::string name = info.param.image;
                           return name.substr(7, name.size() - 11);
                         });

}  // namespace
}  // namespace ferrox
