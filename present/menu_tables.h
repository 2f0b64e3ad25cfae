#pragma once

#include <string>
#include <vector>

namespace ferrox {

struct MenuCommand {
  int id;
  std::string text;
};

// One drop-down of a frame menu.
struct MenuPopup {
  std::string title;
  std::vector<MenuCommand> commands;
};

// The frame menus 128 (no document), 129 (disk view) and 145 (volume view).
const std::vector<MenuPopup>& FrameMenu(int menuId);

// Accelerator table 128: key sequence (Qt's portable text) and command.
struct Accelerator {
  std::string keys;
  int id;
};
const std::vector<Accelerator>& AcceleratorTable();

// The 13 buttons of tool bar 145, in order.
struct ToolbarButton {
  int id;
  std::string text;
  bool volumeView;  // shown while a volume view is active, else in the disk view
};
const std::vector<ToolbarButton>& ToolbarButtons();

}  // namespace ferrox
