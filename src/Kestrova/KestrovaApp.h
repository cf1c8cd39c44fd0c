#pragma once

class QApplication;

namespace kestrova {

class KestrovaMainWindow;

// The application's front door: process set-up, the first main window and the work done once
// launching has finished.
class KestrovaApp {
public:
    // Names the application, ignores SIGPIPE, opens one main window and runs the event loop.
    static int run(int argc, char** argv);

    // After launch, on a later turn of the event loop: raise and activate the window and start the
    // update manager.
    static void performLaunchWork(KestrovaMainWindow& window);
};

} // namespace kestrova
