#pragma once

#include <string>
#include <vector>

namespace ferrox {

// True when Qt has somewhere to show windows: a display, a Wayland socket
// or an explicitly chosen platform (offscreen, vnc, ...).
bool HaveDisplay();

// What --help prints on stdout.
inline constexpr char kGuiUsage[] =
    "Usage: ferrox-gui [IMAGE...]\n"
    "The Ferrox workbench: opens the machine's disks and every IMAGE given,\n"
    "shows their partitions, and opens EXT2/3/4 volumes to browse and save.\n"
    "  -h, --help   show this text and exit\n"
    "Qt's own options (-platform, -style, ...) are passed to Qt.\n";

// The application object: enumerates the drives behind the splash window,
// creates the main frame with the disk view, opens the images named as the
// open-image command would, shows the frame at the position of
// "syspos.txt" and runs the event loop. Every argument that Qt does not
// take for itself names an image. Returns the exit status.
int RunApplication(int argc, char** argv);

}  // namespace ferrox
