// The copy loop on devices in memory: bad sectors retried, filled and
// listed once; the map checked by ddrescuelog; stop and resume; write
// faults; a read that hangs past its wait; a last partial sector.
#include "tools/image_copy.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <memory>
#include <set>

#include "storage/memory_device.h"
#include "tests/support/fault_device.h"
#include "tests/tools/image_test_support.h"

namespace ferrox {
namespace {

using testing::FaultInjectingDevice;
using testing::FaultPlan;
using testing::PatternBytes;
using testing::RecordingListener;
using testing::WithFilledSectors;

// Copies a patterned source in memory to a zeroed target through CopyImage, with faults injected
// by wrapping devices, then compares the target's bytes, the rescue map and the rows the listener
// got. MakeCopy builds buffers, devices and a fresh map; RunCopy runs the loop over them and
// changes the map, listener and sink in place. A second RunCopy on the same Copy is therefore a
// resume: the listener has to be replaced first if only the new rows are to count, and a stopped
// sink has to be reset. The expected image comes from WithFilledSectors, computed apart from the
// loop under test.
constexpr std::size_t kMiB = 1u << 20;

// The byte vectors are shared with the devices, so a test can look at them without going through
// the faults, and can replace a device while the bytes stay. The sink is held by reference in
// StopAtStep, so a Copy must not move while such a window is set.
struct Copy {
  std::shared_ptr<std::vector<std::uint8_t>> sourceBytes;
  std::shared_ptr<std::vector<std::uint8_t>> targetBytes;
  std::unique_ptr<Device> source;
  std::unique_ptr<Device> target;
  RescueMap map;
  RecordingListener listener;
  ProgressSink sink;
  ImageCopyResult result;
};

// Copies a source of `size` bytes broken by `readFaults` to a zeroed target
// of the same size broken by `writeFaults` (or to a map resumed from `map`).
std::unique_ptr<Copy> MakeCopy(std::size_t size, FaultPlan readFaults, FaultPlan writeFaults = {}) {
  auto copy = std::make_unique<Copy>();
  copy->sourceBytes = std::make_shared<std::vector<std::uint8_t>>(PatternBytes(size));
  // The zeros differ from the fill byte, so a bad sector that was skipped is told apart from one
  // that was filled.
  copy->targetBytes = std::make_shared<std::vector<std::uint8_t>>(size, 0);
  copy->source = std::make_unique<FaultInjectingDevice>(std::make_unique<MemoryDevice>(copy->sourceBytes),
                                                        std::move(readFaults));
  copy->target = std::make_unique<FaultInjectingDevice>(std::make_unique<MemoryDevice>(copy->targetBytes, true),
                                                        std::move(writeFaults));
  copy->map = RescueMap(size, 0, size);
  return copy;
}

// The devices are taken from the Copy anew at each call, so a source replaced between two runs is
// picked up, while the map carries over what the earlier run did.
ImageCopyResult RunCopy(Copy& copy, ImageCopyOptions options = {}) {
  ImageCopyJob job;
  job.source = copy.source.get();
  job.size = copy.source->Size();
  job.target = copy.target.get();
  copy.result = CopyImage(job, copy.map, options, copy.listener, copy.sink);
  return copy.result;
}

std::vector<std::uint64_t> BadInMap(const RescueMap& map) {
  std::vector<std::uint64_t> sectors;
  for (const auto& run : map.Runs()) {
    if (run.status != RescueMap::kBad) continue;
    // The bound compares bytes, so a last partial sector counts as a sector: a bad run at byte
    // 1536 of 100 bytes gives sector 3 (1536 < 1636) and stops at 4 (2048).
    for (std::uint64_t s = run.position / 512; s * 512 < run.position + run.size; ++s) sectors.push_back(s);
  }
  return sectors;
}

struct BadSectorCase {
  const char* name;
  std::size_t size;
  // An ordered set, so the expected list is ascending and without duplicates, as the listener's
  // rows and the map's runs have to be.
  std::set<std::uint64_t> bad;
  bool fastFirst;
};

// GoogleTest finds this by its name and shows the case name in a failure instead of the raw bytes
// of the struct.
void PrintTo(const BadSectorCase& c, std::ostream* out) { *out << c.name; }


class BadSectorCopy : public ::testing::TestWithParam<BadSectorCase> {};

TEST_P(BadSectorCopy, CopiesEveryReadableSectorAndListsTheRestOnce) {
  const auto& c = GetParam();
  FaultPlan faults;
  faults.badSectors = c.bad;
  auto copy = MakeCopy(c.size, faults);
  ImageCopyOptions options;
  options.fastFirst = c.fastFirst;
  const auto result = RunCopy(*copy, options);

  EXPECT_EQ(result.end, ImageEnd::kComplete);
  EXPECT_EQ(*copy->targetBytes, WithFilledSectors(*copy->sourceBytes, c.bad));
  const std::vector<std::uint64_t> expected(c.bad.begin(), c.bad.end());
  // Comparing whole vectors also catches a sector listed twice or out of order, which a comparison
  // of sets would hide.
  EXPECT_EQ(copy->listener.listed, expected);
  EXPECT_EQ(result.badSectors, c.bad.size());
  // Rounded up, as the partial sector is handled too: for 1636 bytes, (1636 + 511) / 512 = 4.
  EXPECT_EQ(result.sectorsHandled, (c.size + 511) / 512);
  EXPECT_EQ(BadInMap(copy->map), expected);
  EXPECT_EQ(copy->map.BytesWith(RescueMap::kUntried), 0u);

  // The skip comes after the checks in memory, so these run, and can fail, on a machine without
  // the tool.
  if (!testing::HaveDdrescuelog()) GTEST_SKIP() << "ddrescuelog is not installed";
  testing::TempDir dir;
  const auto mapPath = (dir / "copy.map").string();
  ASSERT_TRUE(copy->map.Save(mapPath));
  EXPECT_EQ(testing::DdrescuelogBadSectors(mapPath), expected);
}

// 3 MiB is 6144 sectors, so 6143 is the last one, and 2100 and 2101 are neighbours in the second
// MiB. With 2049 sectors, sector 2048 stands alone after the first MiB. The two partial cases end
// in a sector 3 of 100 bytes, once bad and once good.
INSTANTIATE_TEST_SUITE_P(
    Sources, BadSectorCopy,
    ::testing::Values(BadSectorCase{"clean", 3 * kMiB, {}, false},
                      BadSectorCase{"scattered", 3 * kMiB, {5, 2100, 2101, 6143}, false},
                      BadSectorCase{"scatteredFastFirst", 3 * kMiB, {5, 2100, 2101, 6143}, true},
                      BadSectorCase{"partialChunk", 2049 * 512, {2048}, false},
                      BadSectorCase{"lastPartialSectorBad", 3 * 512 + 100, {3}, false},
                      BadSectorCase{"lastPartialSectorGood", 3 * 512 + 100, {1}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Stops the copy at the n-th progress step.
class StopAtStep final : public ProgressWindow {
 public:
  StopAtStep(ProgressSink& sink, int step) : sink_(sink), step_(step) {}
  void Begin(std::uint64_t, std::uint64_t) override {}
  void Step() override {
    // Equality makes the request once, at the n-th step; later steps do not ask again.
    if (++steps_ == step_) sink_.RequestStop();
  }
  void SetPosition(std::uint64_t) override {}

 private:
  ProgressSink& sink_;
  int step_;
  int steps_ = 0;
};

TEST(ImageResume, AStoppedRunResumedFromItsMapGivesTheImageOfOneRun) {
  const std::set<std::uint64_t> bad = {7, 3000, 3001, 9000};
  FaultPlan faults;
  faults.badSectors = bad;
  auto whole = MakeCopy(6 * kMiB, faults);
  ASSERT_EQ(RunCopy(*whole).end, ImageEnd::kComplete);

  auto first = MakeCopy(6 * kMiB, faults);
  StopAtStep stopper(first->sink, 2);
  first->sink.set_window(&stopper);
  EXPECT_EQ(RunCopy(*first).end, ImageEnd::kStopped);
  EXPECT_GT(first->map.BytesWith(RescueMap::kUntried), 0u);
  // Shows that the stop left work undone. Without it the equality after the rerun would prove
  // nothing about resuming.
  EXPECT_NE(*first->targetBytes, *whole->targetBytes);

  // The rerun: same target, the map read back from its text.
  RescueMap reloaded;
  ASSERT_TRUE(reloaded.Load(first->map.Text()));
  first->map = reloaded;
  // Both calls are needed before the rerun: no step may reach the stopper any more, and the
  // earlier request must not end the new run.
  first->sink.set_window(nullptr);
  first->sink.ResetStop();
  first->listener = RecordingListener{};
  // The count goes on over both runs of this device, so the rerun's share is the difference. The
  // cast holds because MakeCopy wraps each source in a FaultInjectingDevice.
  const std::size_t readsBefore = static_cast<FaultInjectingDevice&>(*first->source).readCount();
  EXPECT_EQ(RunCopy(*first).end, ImageEnd::kComplete);
  EXPECT_EQ(*first->targetBytes, *whole->targetBytes);
  EXPECT_EQ(BadInMap(first->map), BadInMap(whole->map));
  // Copied chunks are not read again: fewer reads than a whole run makes.
  EXPECT_LT(static_cast<FaultInjectingDevice&>(*first->source).readCount() - readsBefore,
            static_cast<FaultInjectingDevice&>(*whole->source).readCount());
}

TEST(ImageResume, ARerunRetriesTheSectorsMarkedUnreadable) {
  FaultPlan faults;
  faults.badSectors = {10, 11};
  auto copy = MakeCopy(kMiB, faults);
  ASSERT_EQ(RunCopy(*copy).end, ImageEnd::kComplete);
  ASSERT_EQ(BadInMap(copy->map), (std::vector<std::uint64_t>{10, 11}));
  // The medium now gives sector 10 back.
  FaultPlan better;
  better.badSectors = {11};
  // The new device reads the same bytes with fewer faults; the target and the map stay as the
  // first run left them, with 10 and 11 marked bad.
  copy->source = std::make_unique<FaultInjectingDevice>(std::make_unique<MemoryDevice>(copy->sourceBytes), better);
  copy->listener = RecordingListener{};
  ASSERT_EQ(RunCopy(*copy).end, ImageEnd::kComplete);
  EXPECT_EQ(copy->listener.listed, (std::vector<std::uint64_t>{11}));
  EXPECT_EQ(BadInMap(copy->map), (std::vector<std::uint64_t>{11}));
  EXPECT_EQ(*copy->targetBytes, WithFilledSectors(*copy->sourceBytes, {11}));
}

TEST(ImageStop, StopAfterARetriedChunkLeavesTheRestUntried) {
  FaultPlan faults;
  faults.badSectors = {100};
  auto copy = MakeCopy(2 * kMiB, faults);
  class StopOnBad final : public ImageListener {
   public:
    explicit StopOnBad(ProgressSink& sink) : sink_(sink) {}
    // The request is made from inside the callback, while CopyImage is still busy with the chunk
    // that holds sector 100.
    void BadSectors(const std::vector<std::uint64_t>&) override { sink_.RequestStop(); }
    ProgressSink& sink_;
  } stopOnBad(copy->sink);
  ImageCopyJob job;
  job.source = copy->source.get();
  job.size = copy->source->Size();
  job.target = copy->target.get();
  // A stop asked for when the first chunk's rows arrive: the second chunk
  // is never read and stays untried.
  const auto result = CopyImage(job, copy->map, {}, stopOnBad, copy->sink);
  EXPECT_EQ(result.end, ImageEnd::kStopped);
  EXPECT_EQ(copy->map.RunsIn(kMiB, kMiB).front().status, RescueMap::kUntried);
  // One run, and that one untried, means the whole second MiB was left alone; the first run's
  // status alone would not show it.
  EXPECT_EQ(copy->map.RunsIn(kMiB, kMiB).size(), 1u);
}

struct WriteFaultCase {
  const char* name;
  FaultPlan writeFaults;
  std::uint64_t copiedUpTo;  // bytes of the target that must hold the source
};

void PrintTo(const WriteFaultCase& c, std::ostream* out) { *out << c.name; }


class WriteFault : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(WriteFault, EndsTheCopyAsFailedAndMarksNothingPastIt) {
  const auto& c = GetParam();
  // The source has no faults, so a failed end can only come from the target.
  auto copy = MakeCopy(4 * kMiB, {}, c.writeFaults);
  const auto result = RunCopy(*copy);
  EXPECT_EQ(result.end, ImageEnd::kWriteFailed);
  EXPECT_FALSE(result.complete());
  EXPECT_TRUE(std::equal(copy->targetBytes->begin(), copy->targetBytes->begin() + c.copiedUpTo,
                         copy->sourceBytes->begin()));
  // Whatever the map holds as copied did arrive.
  for (const auto& run : copy->map.Runs()) {
    if (run.status != RescueMap::kCopied) continue;
    // The map may claim less than what arrived but not more, since a resume would skip the sectors
    // it wrongly holds as copied. With a limit of 0, no run may be marked copied.
    EXPECT_LE(run.position + run.size, c.copiedUpTo) << c.name;
  }
  EXPECT_GT(copy->map.BytesWith(RescueMap::kUntried), 0u);
}

FaultPlan BadTargetSector(std::uint64_t sector) {
  FaultPlan plan;
  plan.badWriteSectors = {sector};
  return plan;
}

FaultPlan FullAt(std::uint64_t byte) {
  FaultPlan plan;
  plan.fullAtByte = byte;
  return plan;
}

// Sector 4100 and byte 2.5 MiB both lie in the third MiB, so the two chunks before it must have
// arrived: 2 MiB. A limit at byte 1 falls in the first chunk, which leaves nothing to compare.
INSTANTIATE_TEST_SUITE_P(Targets, WriteFault,
                         ::testing::Values(WriteFaultCase{"badTargetSector", BadTargetSector(4100), 2 * kMiB},
                                           WriteFaultCase{"fullAfterTwoAndAHalfMiB", FullAt(5 * kMiB / 2), 2 * kMiB},
                                           WriteFaultCase{"fullAtOnce", FullAt(1), 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageHangingRead, AReadThatHangsPastItsWaitCountsAsBadAndTheCopyGoesOn) {
  FaultPlan faults;
  faults.hangingSectors = {1500};
  faults.hangFor = std::chrono::milliseconds(1500);
  auto copy = MakeCopy(2 * kMiB, faults);
  ImageCopyOptions options;
  // Both waits are far below the hang of 1500 ms, so neither a read of the chunk nor one of the
  // sector alone can outlast it and return the data in time.
  options.chunkWait = std::chrono::milliseconds(300);
  options.sectorWait = std::chrono::milliseconds(300);
  const auto result = RunCopy(*copy, options);
  EXPECT_EQ(result.end, ImageEnd::kComplete);
  EXPECT_EQ(copy->listener.listed, (std::vector<std::uint64_t>{1500}));
  // The hung read returned its data later, into its own buffer: the
  // target holds the fill.
  EXPECT_EQ(*copy->targetBytes, WithFilledSectors(*copy->sourceBytes, {1500}));
}

TEST(ImageGeometry, TheFaultDeviceReportsTheGeometryItWasGiven) {
  FaultPlan plan;
  plan.geometry = DriveGeometry{10, 255, 63};
  FaultInjectingDevice device(std::make_unique<MemoryDevice>(std::vector<std::uint8_t>(512)), plan);
  const auto geometry = device.Geometry(nullptr);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->tracksPerCylinder, 255u);
  EXPECT_EQ(geometry->sectorsPerTrack, 63u);
}

TEST(ImageBatches, RowsReachTheListenerOncePerChunk) {
  FaultPlan faults;
  faults.badSectors = {1, 2, 3, 2049};
  auto copy = MakeCopy(2 * kMiB, faults);
  RunCopy(*copy);
  // Sectors 1, 2 and 3 share the first MiB and 2049 lies in the second, which gives two calls; a
  // call for each sector would give four.
  EXPECT_EQ(copy->listener.batches, 2);
  EXPECT_EQ(copy->listener.listed, (std::vector<std::uint64_t>{1, 2, 3, 2049}));
}

}  // namespace
}  // namespace ferrox
