/*
 * Runs background operations against a scripted interface and checks what the user would see of
 * them. A launcher raises a busy counter, opens the operation's dialog, runs the worker on its own
 * thread and then calls the finisher on the interface thread. The worker reports through its
 * ProgressSink, and those messages are handled only while the test thread pumps events, so the
 * tests wait with PumpUntil instead of blocking. The last tests leave out the launcher and drive
 * the progress bar and the dialog directly.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

#include "tests/ui/ui_test_support.h"
#include "ui/frame/operation_launcher.h"
#include "ui/kit/text_progress_bar.h"
#include "ui/kit/window_message.h"

namespace ferrox {
namespace {

using testing::PumpUntil;
using testing::ScriptedInterface;

// What the dialog shows after one progress message, copied at that moment because the next message
// overwrites it.
struct Snapshot {
  std::uint64_t position;
  QString percent;
  QString status;
};

// Both halves are needed: the counters cover the launcher's operations, the dialog just the given
// one, so a window left open after its worker ended would still count as not idle.
bool Idle(OperationLauncher& launcher, Operation operation) {
  return !launcher.counters().AnyBusy() && !launcher.Dialog(operation).IsOpen();
}

TEST(OperationsTest, ProgressMessagesReachTheDialogInOrder) {
  ScriptedInterface ui;
  OperationLauncher launcher(nullptr);
  CMyProgressDlg& dialog = launcher.Dialog(Operation::kDeletedScan);
  std::vector<Snapshot> seen;
  std::vector<std::string> order;
  bool finisherOnInterface = false;

  launcher.Start(
      Operation::kDeletedScan,
      [&](ProgressSink& sink) {
        // The worker does not read the dialog itself; it hands the reading to the interface
        // thread, which owns the widgets. Each snapshot is requested after the progress call it
        // belongs to and so shows that call's effect.
        auto snap = [&] {
          SendToInterface([&] {
            seen.push_back({dialog.bar().position(), dialog.bar().PercentText(), dialog.StatusText()});
          });
        };
        sink.Begin(200, 50);
        snap();
        for (int i = 0; i < 5; ++i) {
          sink.Step();
          snap();
        }
        sink.SetPosition(120);
        snap();
        sink.SetPosition(500);
        snap();
        order.push_back("worker");
      },
      [&] {
        finisherOnInterface = OnInterfaceThread();
        order.push_back("finisher");
      });

  ASSERT_TRUE(PumpUntil([&] { return Idle(launcher, Operation::kDeletedScan); }));
  // With a range of 200 and a step of 50, four steps reach 200, which is still shown; the fifth
  // would be 250 and wraps to 0. Position 120 is taken as it is (60%), while 500 lies past the
  // range and gives 0 again.
  const std::vector<std::uint64_t> expected = {0, 50, 100, 150, 200, 0, 120, 0};
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(seen[i].position, expected[i]) << "message " << i;
  EXPECT_EQ(seen[0].status, QStringLiteral("正在扫描删除文件 "));
  EXPECT_EQ(seen[0].percent, QStringLiteral("0%"));
  EXPECT_EQ(seen[4].percent, QStringLiteral("100%"));
  EXPECT_EQ(seen[6].percent, QStringLiteral("60%"));
  // The vector has no lock: the finisher runs after the worker function has returned, so the two
  // never append at the same time.
  EXPECT_EQ(order, (std::vector<std::string>{"worker", "finisher"}));
  EXPECT_TRUE(finisherOnInterface);
  EXPECT_TRUE(ui.dialogs.messages.empty());
}

TEST(OperationsTest, StopSetsTheFlagAndTheDialogWaitsForTheWorker) {
  ScriptedInterface ui;
  OperationLauncher launcher(nullptr);
  CMyProgressDlg& dialog = launcher.Dialog(Operation::kJournalScan);
  // Atomic because the worker writes it while the test thread polls it; `finished` can be a plain
  // bool since the finisher runs on the interface thread.
  std::atomic<bool> started{false};
  bool finished = false;
  launcher.Start(
      Operation::kJournalScan,
      [&](ProgressSink& sink) {
        started = true;
        while (!sink.StopRequested()) std::this_thread::yield();
      },
      [&] { finished = true; });

  ASSERT_TRUE(PumpUntil([&] { return started.load(); }));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.sink().StopRequested());
  // The click only raises the flag and changes the status text. The worker ends because it polls
  // StopRequested, and the dialog disappears after that, once events are pumped again.
  dialog.stopButton()->click();
  EXPECT_TRUE(dialog.sink().StopRequested());
  EXPECT_EQ(dialog.StatusText(), QStringLiteral("正在分析文件，请稍后!"));

  ASSERT_TRUE(PumpUntil([&] { return Idle(launcher, Operation::kJournalScan); }));
  EXPECT_TRUE(finished);
  EXPECT_FALSE(dialog.isVisible());
}

// No launcher here: the test plays the worker's part by calling CloseFromWorker itself. Visibility
// and IsOpen are separate states, and reopening the same dialog object must clear the stop flag,
// or the next worker would quit at once.
TEST(OperationsTest, ClosingTheDialogAsksToStopAndTheNextLaunchStartsAfresh) {
  testing::EnsureApplication();
  CMyProgressDlg dialog;
  dialog.OpenForOperation(QStringLiteral("展开文件"));
  ASSERT_TRUE(dialog.isVisible());
  dialog.close();
  EXPECT_TRUE(dialog.sink().StopRequested());
  EXPECT_TRUE(dialog.IsOpen());  // gone from the screen, but its worker still runs
  dialog.CloseFromWorker();
  EXPECT_FALSE(dialog.IsOpen());
  dialog.OpenForOperation(QStringLiteral("展开文件"));
  EXPECT_FALSE(dialog.sink().StopRequested());
  EXPECT_TRUE(dialog.isVisible());
  dialog.CloseFromWorker();
}

// `counter` is a pointer to a BusyCounters member, so one loop can raise a different counter for
// each row. The operation and the counter need not belong together: several rows pair an operation
// with somebody else's counter.
struct RefusalCase {
  Operation operation;
  BusyCounter counter;
  const char* text;
  const char* caption;
};

// Interface and launcher are new for each row. MayLaunch is asked once while idle and once while
// busy, so a single message shows that only the refusal speaks.
TEST(OperationsTest, ALaunchIsRefusedWhileItsCounterIsRaised) {
  const RefusalCase cases[] = {
      {Operation::kOpenVolume, &BusyCounters::openBusy, "等待当前操作完成", "error"},
      {Operation::kOpenVolume, &BusyCounters::buildBusy, "等待当前操作完成", "error"},
      {Operation::kPartitionScan, &BusyCounters::partitionScanBusy, "等待当前操作完成", "error"},
      {Operation::kDeletedScan, &BusyCounters::deletedScanBusy, "等待当前操作完成！", "waiting"},
      {Operation::kScatteredScan, &BusyCounters::scatteredScanBusy, "等待当前操作完成！", "waiting"},
      {Operation::kJournalScan, &BusyCounters::journalScanBusy, "等待当前操作完成！", "waiting"},
      {Operation::kUndeleteScan, &BusyCounters::undeleteScanBusy, "等待当前操作完成！", "waiting"},
      // The merged scan runs every scan: any of them, running, keeps it out.
      {Operation::kUndeleteScan, &BusyCounters::journalTreeBusy, "等待当前操作完成！", "waiting"},
      {Operation::kJournalScan, &BusyCounters::undeleteTreeBusy, "等待当前操作完成！", "waiting"},
      {Operation::kExtract, &BusyCounters::extractBusy, "等待当前操作完成!", "error"},
      {Operation::kFreeSpace, &BusyCounters::freeSpaceBusy, "等待当前操作完成", "error"},
      // Another operation on the same volume keeps the volume's operations out.
      {Operation::kOpenVolume, &BusyCounters::deletedTreeBusy, "等待当前操作完成", "error"},
      {Operation::kExtract, &BusyCounters::saveCheckedBusy, "等待当前操作完成!", "error"},
  };
  for (const RefusalCase& c : cases) {
    ScriptedInterface ui;
    OperationLauncher launcher(nullptr);
    EXPECT_TRUE(launcher.MayLaunch(c.operation));
    (launcher.counters().*c.counter).store(1);
    EXPECT_FALSE(launcher.MayLaunch(c.operation)) << c.text;
    ASSERT_EQ(ui.dialogs.messages.size(), 1u);
    EXPECT_EQ(ui.dialogs.messages[0].text, c.text);
    EXPECT_EQ(ui.dialogs.messages[0].caption, c.caption);
    (launcher.counters().*c.counter).store(0);
  }
}

// A raised volume counter must hold back neither of these two, in contrast to kOpenVolume and
// kExtract in the table above.
TEST(OperationsTest, DiskLevelOperationsDoNotWaitForTheVolume) {
  ScriptedInterface ui;
  OperationLauncher launcher(nullptr);
  launcher.counters().deletedScanBusy.store(1);
  EXPECT_TRUE(launcher.MayLaunch(Operation::kPartitionScan));
  EXPECT_TRUE(launcher.MayLaunch(Operation::kFreeSpace));
  EXPECT_TRUE(ui.dialogs.messages.empty());
}

// MayLaunch is asked right after Start, with no events pumped in between; a counter raised only by
// the worker could still be 0 then. The worker spins until `release` is set, so it cannot finish
// before the question.
TEST(OperationsTest, TheCounterIsRaisedBeforeTheWorkerRuns) {
  ScriptedInterface ui;
  OperationLauncher launcher(nullptr);
  std::atomic<bool> release{false};
  launcher.Start(Operation::kExtract, [&](ProgressSink&) {
    while (!release.load()) std::this_thread::yield();
  });
  EXPECT_FALSE(launcher.MayLaunch(Operation::kExtract));
  EXPECT_TRUE(launcher.counters().AnyBusy());
  release = true;
  ASSERT_TRUE(PumpUntil([&] { return Idle(launcher, Operation::kExtract); }));
  EXPECT_TRUE(launcher.MayLaunch(Operation::kExtract));
  // One message for two questions: the refusal while busy. The second MayLaunch, after the worker
  // ended, is granted silently.
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "等待当前操作完成!");
}

TEST(OperationsTest, MessagesOfAWorkerAreShownOnTheInterfaceThreadAndAnswered) {
  ScriptedInterface ui;
  ui.dialogs.messageAnswer = MessageAnswer::kYes;
  OperationLauncher launcher(nullptr);
  // Starts as kCancel so that kYes can only come from the scripted answer travelling back to the
  // worker through Notify.
  MessageAnswer answer = MessageAnswer::kCancel;
  launcher.Start(Operation::kFreeSpace, [&](ProgressSink&) {
    answer = Notify("success", kApplicationTitle, MessageButtons::kYesNo);
  });
  ASSERT_TRUE(PumpUntil([&] { return Idle(launcher, Operation::kFreeSpace); }));
  EXPECT_EQ(answer, MessageAnswer::kYes);
  ASSERT_EQ(ui.dialogs.messages.size(), 1u);
  EXPECT_EQ(ui.dialogs.messages[0].text, "success");
}

// Percentages are cut, not rounded: 2 of 3 is 66.67 and shows 66%. With the largest 64-bit range,
// half rounded down is just under 50 and shows 49%, although position times 100 would not fit in
// 64 bits. A position past the range, 11 of 10, counts as 0, and a range of 0 gives an empty text.
TEST(ProgressBarTest, PercentIsTruncatedAndAnEmptyRangeShowsNothing) {
  testing::EnsureApplication();
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t upper, position;
    const char* text;
  } cases[] = {{200, 1, "0%"}, {3, 2, "66%"}, {100, 100, "100%"}, {0, 0, ""}, {kMax, kMax / 2, "49%"},
               {10, 11, "0%"}};
  for (const Case& c : cases) {
    TextProgressBar bar;
    bar.SetRange(c.upper);
    bar.SetPosition(c.position);
    EXPECT_EQ(bar.PercentText().toStdString(), c.text) << c.upper << " " << c.position;
  }
}

// The largest step from 0 lands past 10 and wraps to 0. Steps of 4 then give 4 and 8, and the
// next, 12, wraps to 0 instead of stopping at 10 or keeping the remainder 2.
TEST(ProgressBarTest, AStepPastTheEndWrapsToZero) {
  testing::EnsureApplication();
  TextProgressBar bar;
  bar.SetRange(10);
  bar.SetStep(std::numeric_limits<std::uint64_t>::max());
  bar.StepIt();
  EXPECT_EQ(bar.position(), 0u);
  bar.SetStep(4);
  bar.StepIt();
  bar.StepIt();
  EXPECT_EQ(bar.position(), 8u);
  bar.StepIt();
  EXPECT_EQ(bar.position(), 0u);
}

// The dot counter belongs to the class, not to one dialog, so it is reset first; steps made by
// earlier tests in the same process would shift the sequence. Six dots are shown for two steps in
// a row before the count restarts at one.
TEST(ProgressDialogTest, TheDotsCountToSixAndStartOver) {
  testing::EnsureApplication();
  CMyProgressDlg::ResetDotCounter();
  CMyProgressDlg dialog;
  std::vector<QString> dots;
  for (int i = 0; i < 8; ++i) {
    dialog.Step();
    dots.push_back(dialog.DotsText());
  }
  EXPECT_EQ(dots, (std::vector<QString>{".", "..", "...", "....", ".....", "......", "......", "."}));
}

}  // namespace
}  // namespace ferrox
