#include <gtest/gtest.h>

#include <QStatusBar>
#include <QToolBar>
#include <functional>
#include <set>

#include "present/command_ids.h"
#include "present/context_menus.h"
#include "present/menu_tables.h"
#include "storage/source_lists.h"
#include "tests/ui/workbench_support.h"

namespace ferrox {
namespace {

using testing::ChildNamed;

// What a user can see of the frame, to tell whether a command did anything.
struct Snapshot {
  int documents = 0;
  int activeTab = 0;
  bool toolBarHidden = false;
  bool statusBarHidden = false;
  bool fullScreen = false;
  int windowsShown = 0;  // dialogs included (the modeless ones stay open)
  std::size_t deviceItems = 0;
  std::vector<int> checks;  // of the active volume view's tree and list

  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(CMainFrame& frame) {
  Snapshot snapshot;
  snapshot.documents = frame.DocumentCount();
  snapshot.activeTab = frame.ActiveTabIndex();
  snapshot.toolBarHidden = frame.findChild<QToolBar*>(QStringLiteral("toolbar145"))->isHidden();
  snapshot.statusBarHidden = frame.statusBar()->isHidden();
  snapshot.fullScreen = frame.isFullScreen();
  for (const QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) ++snapshot.windowsShown;
  snapshot.deviceItems = frame.DiskView() ? frame.DiskView()->tree().items().GetItemCount() : 0;
  if (frame.ActiveIsVolumeView()) {
    CChildFrame* view = frame.ActiveDocument();
    TreeListModel& tree = view->tree().items();
    snapshot.checks.push_back(tree.GetCheck(tree.GetRootItem()));
    TreeListModel& list = view->list().items();
    for (const TreeListItem* row : list.Children(nullptr)) snapshot.checks.push_back(list.GetCheck(row));
  }
  return snapshot;
}

// One enabled control of a document state: how the user reaches it.
struct Control {
  std::string name;
  std::function<void(CMainFrame&)> run;
};

enum class State { kDiskNothingSelected, kDiskPartitionSelected, kDiskImageSelected, kVolumeFolderListed };

const char* NameOf(State state) {
  switch (state) {
    case State::kDiskNothingSelected: return "disk view, nothing selected";
    case State::kDiskPartitionSelected: return "disk view, partition selected";
    case State::kDiskImageSelected: return "disk view, image selected";
    case State::kVolumeFolderListed: return "volume view, folder listed";
  }
  return "";
}

class CommandWalkTest : public testing::WorkbenchTest {
 protected:
  // Builds `state` in `frame`; false when it could not be reached.
  bool Enter(CMainFrame& frame, State state) {
    if (!frame.OpenImagePath(testing::FixturePath("gui-ext4.img"))) return false;
    CLeftTree& disks = frame.DiskView()->tree();
    switch (state) {
      case State::kDiskNothingSelected: disks.Select(nullptr); break;
      case State::kDiskPartitionSelected: disks.Select(DiskPartition(frame)); break;
      case State::kDiskImageSelected: disks.Select(disks.items().GetParentItem(DiskPartition(frame))); break;
      case State::kVolumeFolderListed: {
        CChildFrame* view = OpenView(frame);
        if (!view) return false;
        Click(*view, TreeItem(*view, "RootDir/keep"));
        // One row checked, so that "select none" has something to clear.
        TreeListModel& list = view->list().items();
        list.SetCheck(list.GetRootItem(), 1);
        view->list().Select(list.GetRootItem());
        break;
      }
    }
    ui.dialogs.messages.clear();
    ui.dialogs.asked = 0;
    return true;
  }

  // Every control the state offers: its menu, its visible tool-bar buttons,
  // the tab menu, and the context menus of its tree and list.
  static std::vector<Control> ControlsOf(CMainFrame& frame) {
    std::vector<Control> controls;
    std::set<int> seen;
    const auto command = [&](int id, const std::string& where) {
      controls.push_back({where + " " + std::to_string(id), [id](CMainFrame& f) { f.OnCommand(id); }});
    };
    for (const MenuPopup& popup : FrameMenu(frame.CurrentMenuId()))
      for (const MenuCommand& entry : popup.commands)
        if (seen.insert(entry.id).second) command(entry.id, "menu");
    for (const ToolbarButton& button : ToolbarButtons())
      if (frame.ToolbarButtonShown(button.id) && seen.insert(button.id).second) command(button.id, "tool bar");
    command(kCloseTab, "tab menu");
    CChildFrame* active = frame.ActiveDocument();
    CLeftTree& tree = active->tree();
    const TreeListItem* selected = tree.items().GetSelectedItem();
    for (const ContextMenuEntry& entry :
         PlanContextMenu(frame.lists(), tree.items(), selected, active->kind() == ViewKind::kDisk).entries) {
      if (!entry.enabled) continue;
      const int id = entry.id;
      controls.push_back({"tree menu " + std::to_string(id),
                          [id](CMainFrame& f) { f.ActiveDocument()->tree().OnContextCommand(id); }});
    }
    CRightList& list = active->list();
    for (const ContextMenuEntry& entry :
         PlanListContextMenu(list.items().GetSelectedItem(), active->kind() == ViewKind::kVolume).entries) {
      const int id = entry.id;
      controls.push_back({"list menu " + std::to_string(id),
                          [id](CMainFrame& f) { f.ActiveDocument()->list().OnContextCommand(id); }});
    }
    return controls;
  }
};

// Every enabled control in every document state does something the user
// sees (a dialog, a message, a change of the frame) — none is silent.
TEST_F(CommandWalkTest, NoEnabledControlIsSilent) {
  ui.dialogs.messageAnswer = MessageAnswer::kCancel;
  for (State state : {State::kDiskNothingSelected, State::kDiskPartitionSelected, State::kDiskImageSelected,
                      State::kVolumeFolderListed}) {
    std::size_t count = 0;
    {
      // Each frame of the walk loads the image anew, into lists of its own.
      SourceLists probeLists;
      CMainFrame probe(probeLists);
      ASSERT_TRUE(Enter(probe, state)) << NameOf(state);
      count = ControlsOf(probe).size();
      ASSERT_TRUE(WaitIdle(*probe.ActiveDocument()));
    }
    ASSERT_GT(count, 5u) << NameOf(state);
    for (std::size_t index = 0; index < count; ++index) {
      SourceLists fresh;
      CMainFrame frame(fresh);
      ASSERT_TRUE(Enter(frame, state)) << NameOf(state);
      const Control control = ControlsOf(frame)[index];
      const Snapshot before = Take(frame);
      ui.dialogs.encodingChoice = std::nullopt;
      control.run(frame);
      for (int document = 0; document < frame.DocumentCount(); ++document)
        ASSERT_TRUE(WaitIdle(*frame.Document(document))) << control.name;
      const bool seen = !ui.dialogs.messages.empty() || ui.dialogs.asked > 0 || !(Take(frame) == before);
      if (std::getenv("WALK_PRINT")) std::printf("%s: %s %d\n", NameOf(state), control.name.c_str(), seen);
      EXPECT_TRUE(seen) << NameOf(state) << ": " << control.name << " does nothing the user can see";
      ui.dialogs.encodingChoice = 1;
    }
  }
}

// The refusals that need no tool come first, with their own texts and
// captions (the lost-partition scan's; every tool of the walk is built).
TEST_F(CommandWalkTest, ToolsNotBuiltSaySoAfterTheirRefusals) {
  struct Case {
    State state;
    int id;
    std::string text;
    std::string caption;
  };
  const std::vector<Case> cases = {
      {State::kDiskNothingSelected, kScanLostPartitions, "请选择磁盘信息", "error"},
      {State::kDiskPartitionSelected, kScanLostPartitions, "请正确磁盘信息", "error"},
  };
  for (const Case& c : cases) {
    SourceLists fresh;
    CMainFrame frame(fresh);
    ASSERT_TRUE(Enter(frame, c.state));
    frame.OnCommand(c.id);
    ASSERT_EQ(ui.dialogs.messages.size(), 1u) << NameOf(c.state) << " " << c.id;
    EXPECT_EQ(ui.dialogs.messages[0].text, c.text) << NameOf(c.state) << " " << c.id;
    EXPECT_EQ(ui.dialogs.messages[0].caption, c.caption) << NameOf(c.state) << " " << c.id;
    if (frame.ActiveIsVolumeView()) {
      ASSERT_TRUE(WaitIdle(*frame.ActiveDocument()));
    }
  }
}

// Every choice of the lost-file scan is built: the journal choice runs its
// scan on the view's ext4 volume and adds "JournalRoot", with nothing to say
// of a journal that reads as it should.
TEST_F(CommandWalkTest, JournalChoiceAddsItsBranch) {
  SourceLists fresh;
  CMainFrame frame(fresh);
  ASSERT_TRUE(Enter(frame, State::kVolumeFolderListed));
  ui.dialogs.lostFileScans = {2};
  frame.OnCommand(kScanLostFiles);
  ASSERT_TRUE(WaitIdle(*frame.ActiveDocument()));
  EXPECT_TRUE(ui.dialogs.messages.empty()) << ui.dialogs.messages.front().text;
  TreeListModel& tree = frame.ActiveDocument()->tree().items();
  EXPECT_NE(ChildNamed(tree, tree.GetRootItem(), "JournalRoot"), nullptr);
}

}  // namespace
}  // namespace ferrox
