#include <cstdio>
#include <string_view>

#include "ui/frame/application.h"

// Exit status when there is no display to show the window on; `make run`
// then falls back to the command-line walk-through.
constexpr int kNoDisplayStatus = 3;

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::fputs(ferrox::kGuiUsage, stdout);
      return 0;
    }
  }
  if (!ferrox::HaveDisplay()) {
    std::fprintf(stderr,
                 "ferrox-gui: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                 "run it under a desktop session or xvfb-run, or use the ferrox command line.\n");
    return kNoDisplayStatus;
  }
  return ferrox::RunApplication(argc, argv);
}
