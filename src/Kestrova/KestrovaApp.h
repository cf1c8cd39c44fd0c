#pragma once

#include <chrono>

class QApplication;
class QWidget;

namespace kestrova {

class KestrovaMainWindow;

// The application's front door: process set-up, the first main window and the work done once
// launching has finished.
class KestrovaApp {
public:
    // How long children may take to end on their own at exit before they are killed.
    static constexpr std::chrono::milliseconds kChildExitGrace{2000};
    // How long the first pane's shell, started before the window, waits for the pane to take it
    // over before it is ended.
    static constexpr std::chrono::milliseconds kPrestartedShellClaimTime{10000};

    // Starts the first pane's shell, names the application, ignores SIGPIPE and SIGXFSZ, opens one main window and runs the event loop until the
    // window closes or SIGTERM, SIGINT or SIGHUP arrives; then ends every child process.
    static int run(int argc, char** argv);
    // SIGPIPE and SIGXFSZ ignored: a write to a closed pipe or past the file-size limit fails with
    // an error instead of ending the application.
    static void ignoreSignalsThatWouldEndTheApplication();
    // What a termination signal does: every window closes without asking (texts that cannot be saved
    // kept for the next launch) and the event loop ends.
    static void closeUnattended();

    // After launch: give the application its icon once the window's first frame is painted, and
    // start the update manager on a later turn of the event loop.
    static void performLaunchWork(KestrovaMainWindow& window);

    // Gives the application (and so each of its windows) its icon once `window` has painted its
    // first frame.
    static void setWindowIconAfterFirstFrame(QWidget& window);

    // Gives a window that has just been shown its pixel buffer at the window's size and maps the
    // buffer's pages in on a thread of their own, while the window waits to be exposed, so that its
    // first frame does not fault them in one by one. Leaves the pixels alone. False when the
    // window has no buffer of its own (not shown yet, or drawn some other way).
    static bool mapWindowBufferAhead(QWidget& window);
};

} // namespace kestrova
