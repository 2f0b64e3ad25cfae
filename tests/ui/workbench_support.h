#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "present/command_ids.h"
#include "storage/source_lists.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_support.h"
#include "ui/frame/child_frame.h"
#include "ui/frame/ext_volume_session.h"
#include "ui/frame/main_frame.h"

namespace ferrox::testing {

// The partition of gui-ext4.img starts at this sector.
inline constexpr std::uint64_t kGuiPartitionSector = 2048;

inline TreeListItem* ChildNamed(const TreeListModel& tree, const TreeListItem* parent, const std::string& name) {
  for (TreeListItem* child : tree.Children(parent))
    if (tree.GetItemText(child, 0) == name) return child;
  return nullptr;
}

inline std::vector<std::string> ChildNames(const TreeListModel& tree, const TreeListItem* parent) {
  std::vector<std::string> names;
  for (const TreeListItem* child : tree.Children(parent)) names.push_back(tree.GetItemText(child, 0));
  return names;
}

// sha256 of what icat reads for `inode` of the gui fixture's partition.
inline std::string IcatSha(std::uint32_t inode, const std::filesystem::path& scratch) {
  const std::string file = (scratch / ("icat-" + std::to_string(inode))).string();
  RunCommand("icat -o " + std::to_string(kGuiPartitionSector) + " '" + FixturePath("gui-ext4.img") + "' " +
             std::to_string(inode) + " > '" + file + "'");
  std::string output;
  RunCommand("sha256sum <'" + file + "' | cut -d' ' -f1", &output);
  return output;
}

inline std::string ShaOf(const std::filesystem::path& path) {
  std::string output;
  RunCommand("sha256sum <'" + path.string() + "' | cut -d' ' -f1", &output);
  return output;
}

// The inode number fls gives `path` (relative to the root) of the gui
// fixture's partition; 0 when fls does not list it.
inline std::uint32_t FlsInode(const std::string& path) {
  std::string output;
  RunCommand("fls -r -p -o " + std::to_string(kGuiPartitionSector) + " '" + FixturePath("gui-ext4.img") + "'",
             &output);
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.substr(tab + 1) != path) continue;
    const auto colon = line.rfind(':', tab);
    const auto space = line.rfind(' ', colon);
    return static_cast<std::uint32_t>(std::stoul(line.substr(space + 1, colon - space - 1)));
  }
  return 0;
}

// Waits until no operation of `view` is busy.
inline bool WaitViewIdle(CChildFrame& view) {
  return PumpUntil([&] { return !view.tree().operations().counters().AnyBusy(); });
}

// The "Partition0" node of the loaded image whose row names `image`.
inline TreeListItem* ImagePartition(CMainFrame& frame, const std::string& image) {
  TreeListModel& devices = frame.DiskView()->tree().items();
  for (TreeListItem* disk : devices.Children(nullptr))
    if (devices.GetItemText(disk, 0).find(image) != std::string::npos) return ChildNamed(devices, disk, "Partition0");
  return nullptr;
}

// Opens Partition0 of the loaded image `image` in a new volume view, as a
// double click on it does, and waits for its tree. Null when a step fails.
inline CChildFrame* OpenPartitionView(CMainFrame& frame, const std::string& image) {
  TreeListItem* partition = ImagePartition(frame, image);
  if (!partition) return nullptr;
  frame.SetActiveTab(0);
  CLeftTree& disks = frame.DiskView()->tree();
  disks.Select(partition);
  const int before = frame.DocumentCount();
  disks.OnDoubleClick(partition);
  if (frame.DocumentCount() != before + 1) return nullptr;
  CChildFrame* view = frame.Document(before);
  if (!WaitViewIdle(*view)) return nullptr;
  return view;
}

// Loads the image at `path` and opens its Partition0 in a volume view, the
// messages of the open cleared from `ui`. Null when a step fails.
inline CChildFrame* OpenImageView(CMainFrame& frame, ScriptedInterface& ui, const std::string& path) {
  if (!frame.OpenImagePath(path)) return nullptr;
  CChildFrame* view = OpenPartitionView(frame, std::filesystem::path(path).filename().string());
  if (view) ui.dialogs.messages.clear();
  return view;
}

// Runs the lost-file scan command with `ui`'s scripted dialog answering
// `choice` and waits until `view` is idle again.
inline bool RunLostFileScan(CMainFrame& frame, ScriptedInterface& ui, CChildFrame& view, int choice) {
  ui.dialogs.lostFileScans = {choice};
  frame.OnCommand(kScanLostFiles);
  return WaitViewIdle(view);
}

// A frame with gui-ext4.img loaded and its partition opened in a volume view.
class WorkbenchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFixture("gui-ext4.img")) GTEST_SKIP() << "fixture gui-ext4.img not built";
    InstallExtVolumeSessions();
    ui.dialogs.encodingChoice = 1;
  }
  void TearDown() override { SetVolumeSessionFactory({}); }

  TreeListItem* DiskPartition(CMainFrame& frame) { return ImagePartition(frame, "gui-ext4.img"); }

  CChildFrame* OpenView(CMainFrame& frame) {
    if (!DiskPartition(frame) && !frame.OpenImagePath(FixturePath("gui-ext4.img"))) return nullptr;
    CChildFrame* view = OpenPartitionView(frame, "gui-ext4.img");
    if (!view) return nullptr;
    ui.dialogs.messages.clear();
    ui.dialogs.asked = 0;
    return view;
  }

  static bool WaitIdle(CChildFrame& view) { return WaitViewIdle(view); }

  // Clicks `node` in the view's left tree.
  static void Click(CChildFrame& view, TreeListItem* node) {
    view.tree().Select(node);
    view.tree().OnClick(node);
  }

  // The item at `path` ("RootDir/keep") under the view's root.
  static TreeListItem* TreeItem(CChildFrame& view, const std::string& path) {
    TreeListModel& tree = view.tree().items();
    TreeListItem* item = tree.GetRootItem();
    std::size_t start = 0;
    while (item && start <= path.size()) {
      const std::size_t slash = path.find('/', start);
      item = ChildNamed(tree, item, path.substr(start, slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    return item;
  }

  SourceLists lists;
  ScriptedInterface ui;
  TempDir out;
};

}  // namespace ferrox::testing
