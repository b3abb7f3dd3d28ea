// quilmet's program from its command line to the end of its event loop: --help
// and --version, the check for a display, the application object, the windows
// and the loop. main() is this call; the start-up benchmark makes it too and
// watches the moments below.
#pragma once

#include <QWidget>
#include <functional>

namespace quilmet {

// Moments of a start; every member may be left empty.
struct StartObserver {
  std::function<void()> application_made;
  std::function<void(QWidget& main_window)> windows_made;  // before the window is shown
  std::function<void()> shown;
};

// Returns the exit code.
int RunQuilmet(int argc, char** argv, const StartObserver& observer = {});

}  // namespace quilmet
