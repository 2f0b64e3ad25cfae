#pragma once

#include <string>
#include <vector>

namespace ferrox {

// True when Qt has somewhere to show windows: a display, a Wayland socket
// or an explicitly chosen platform (offscreen, vnc, ...).
bool HaveDisplay();

// The application object: enumerates the drives behind the splash window,
// creates the main frame with the disk view, opens the images named as the
// open-image command would, shows the frame at the position of
// "syspos.txt" and runs the event loop. Every argument that Qt does not
// take for itself names an image. Returns the exit status.
int RunApplication(int argc, char** argv);

}  // namespace ferrox
