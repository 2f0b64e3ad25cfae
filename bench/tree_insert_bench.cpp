// Inserting a device-tree or file-list sized tree: the plain model alone and
// the model behind a shown Qt view (offscreen), 10,000 nodes each run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "ui/treelist/tree_list_view.h"

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 99;  // 100 folders + 9,900 files = 10,000 nodes

// Appends to the model without clearing it, so a caller must start from an empty tree to get
// 10,000 nodes. One call makes 100 × (1 + 99) = 10,000 inserts and sets 19,800 further column
// texts.
void FillTree(ferrox::TreeListModel& items) {
  for (int folder = 0; folder < kFolders; ++folder) {
    auto* parent = items.InsertItem("folder" + std::to_string(folder), nullptr,
                                    ferrox::TreeListModel::Position::kFolder);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      auto* item = items.InsertItem("file" + std::to_string(file) + ".txt", parent);
      items.SetItemText(item, "正常文件0", 1);
      items.SetItemText(item, "4096 Bytes", 2);
    }
  }
}

void ModelOnly(benchmark::State& state) {
  for (auto _ : state) {
    // A new model each iteration, so the measured time also holds its construction, three columns
    // and destruction.
    ferrox::TreeListModel items;
    for (const char* heading : {"Name", "Attribute", "size"}) items.InsertColumn(heading);
    FillTree(items);
    benchmark::DoNotOptimize(items.GetItemCount());
  }
}
BENCHMARK(ModelOnly)->Unit(benchmark::kMillisecond);

void ShownView(benchmark::State& state) {
  ferrox::TreeListView view;
  for (const char* heading : {"Name", "Attribute", "size"}) view.items().InsertColumn(heading);
  view.resize(800, 600);
  view.show();
  for (auto _ : state) {
    FillTree(view.items());
    QApplication::processEvents();
    // Emptying the tree is left out of the timing. Without it each iteration would add another
    // 10,000 nodes to the same view.
    state.PauseTiming();
    view.items().DeleteAllItems();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(ShownView)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication is constructed, which is when Qt picks its platform plugin. A
  // platform already set in the environment is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
