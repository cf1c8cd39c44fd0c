#pragma once

#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalDirectorySources.h"
#include "Terminal/TerminalViewInputMonitor.h"
#include "TerminalDomain/TerminalColorProfile.h"
#include "TerminalEmulator/TerminalProcess.h"
#include "TerminalInfrastructure/ShellLaunchConfiguration.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QWidget;
class QWindow;

namespace kestrova {

class FileWriteWatch;

// The terminal module's timing lines ("event=... durationMs=... ..."), info level, off by default.
Q_DECLARE_LOGGING_CATEGORY(lcTerminalPerformance)

// One pane's long-lived shell. Views of the pane come and go; the session keeps the pane's terminal
// view, the shell running in it and the pane's working directory for as long as the pane exists.
//
// The working directory is learnt from two sources: the tracking file that the shell integration
// rewrites when the directory changed (read when the kernel says it was written, and once when the
// shell starts; read every 250 ms only where the kernel cannot watch it, and then not while the pane
// is off screen, but once more as it shows) and the OSC 7 report the
// terminal passes on. Any program in the pane can print such a report (and find the tracking file),
// so one counts only when the shell itself really is in the folder it names. `TerminalDirectorySources` puts the two in one order (the file runs ahead of
// the output); both then go through `reportWorkingDirectory`, so a directory learnt from one is not
// reported again when the other says the same.
//
// Main thread only. Sessions are shared (`std::shared_ptr`); the deferred work they start (focus
// activation, polling) dies with them. Releasing the last reference without `terminate` ends the
// shell too, but keeps the tracking file and logs nothing.
class TerminalPTYSession : public QObject {
    Q_OBJECT

public:
    using WorkingDirectoryCallback = std::function<void(const QUrl&)>;

    static constexpr int activationDelayMs = 60;
    static constexpr int workingDirectoryPollIntervalMs = 250;
    static constexpr const char* startEvent = "pty.start";
    static constexpr const char* terminateEvent = "pty.terminate";

    // A new session with its configured terminal view; no shell is started. Sessions are made
    // through this function so that the last reference lets go of them safely (see above).
    static std::shared_ptr<TerminalPTYSession> create(const QString& id, const QString& title, const QUrl& cwdURL,
                                                      const QMap<QString, QString>& additionalEnvironment,
                                                      const TerminalColorProfile& colorProfile,
                                                      WorkingDirectoryCallback onWorkingDirectoryChange);
    ~TerminalPTYSession() override;

    const QString& id() const { return m_id; }
    const QString& title() const { return m_title; }
    const QUrl& cwdURL() const { return m_cwdURL; }
    TavikPaneTerminalView* terminalView() const { return m_terminalView; }

    const QMap<QString, QString>& additionalEnvironment() const { return m_additionalEnvironment; }
    // Taken only while no shell runs; the running shell keeps the environment it started with.
    void setAdditionalEnvironment(const QMap<QString, QString>& environment);

    const WorkingDirectoryCallback& onWorkingDirectoryChange() const { return m_onWorkingDirectoryChange; }
    // Replaces the callback; an empty function clears it.
    void setOnWorkingDirectoryChange(WorkingDirectoryCallback callback);

    const TerminalColorProfile& colorProfile() const { return m_colorProfile; }
    const std::optional<TerminalColorProfile>& appliedColorProfile() const { return m_appliedColorProfile; }

    const std::optional<QUrl>& cwdTrackingFileURL() const { return m_cwdTrackingFileURL; }
    const QString& lastReportedCWDPath() const { return m_lastReportedCWDPath; }
    bool isStarted() const { return m_isStarted; }
    // Terminated, or let go of by its last owner: it never starts a shell again.
    bool isTerminated() const { return m_isTerminated; }
    bool hasInputMonitor() const { return !m_inputMonitor.isNull(); }
    bool isPollingWorkingDirectory() const { return m_isPolling; }
    bool hasPendingActivation() const { return m_activationTimer.isActive(); }
    // What the last start ran; none before the first start.
    const std::optional<ShellLaunchConfiguration>& lastLaunchConfiguration() const { return m_lastLaunch; }

    // What a pane's shell runs: the user's shell with the integration for pane `id`, the
    // application's variables with the profile's and the pane's own, in the folder of `cwdURL`
    // (by its bytes). `configuration` receives the integration's launch when given.
    static TerminalLaunch shellLaunch(const QString& id, const QUrl& cwdURL, const TerminalColorProfile& colorProfile,
                                      const QMap<QString, QString>& additionalEnvironment,
                                      ShellLaunchConfiguration* configuration = nullptr);

    // Starts the shell in the terminal view unless one runs already; with `focus` the view also
    // takes the keyboard focus (after the usual short delay).
    void start(bool focus);

    // Gives the terminal view the keyboard focus of its window: on the next turn of the event loop
    // when `immediate`, else after `activationDelayMs`. A newer request replaces a pending one.
    // Nothing happens while the view is outside a window, or when it has the focus already.
    void activate(bool immediate);
    // Drops a pending activation: the keys went elsewhere before it came due.
    void cancelActivation() { m_activationTimer.stop(); }

    // On the next turn of the event loop the terminal view lays itself out and repaints.
    void requestRedraw();

    // Ends the shell, stops all deferred work, detaches the view, deletes the tracking file and logs
    // the "pty.terminate" line. The session never starts a shell again: a pane view still holding it
    // could otherwise start one nobody sees, whose tracking file nobody deletes.
    void terminate();

    // The fixed settings of a pane's terminal view, with the session as the view's process delegate.
    void configureTerminalView();
    // Shows `profile` unless it is the one shown already.
    void applyColorProfile(const TerminalColorProfile& profile);
    void installInputMonitor();
    void removeInputMonitor();

    // A directory the shell is in now (from either source). Tells the callback when its standardised
    // path differs from the last one taken over.
    void reportWorkingDirectory(const QUrl& url);
    // Takes the pane's folder again from where the shell really is now (the folder the kernel holds as
    // its current folder), and tells the callback even when its path is the one taken before: the
    // folder the shell went to by that name may have been moved away, or another put in its place.
    // Nothing while no shell runs, or when its folder cannot be known.
    void takeWorkingDirectoryFromShell();
    // The name of the program the shell runs in the foreground (a job started from its prompt), or
    // empty while the shell sits at its prompt, has ended or was never started.
    QString foregroundProgram() const;
    // Reads the tracking file now and then whenever it is written until the shell ends (every
    // `workingDirectoryPollIntervalMs` where its folder cannot be watched). Nothing when this runs
    // already or the session has no tracking file.
    void startWorkingDirectoryPolling();

    // What the pane shows when its shell has ended; %1 is the exit status.
    static QString endedNotice();

    // The path a directory is compared by: its text with bytes that are not UTF-8 escaped (see
    // fileNameEncoding), so two names differing only there differ here; no trailing "/" (but the root).
    static QString comparablePath(const QUrl& url);

protected:
    // While the shell has ended: Return starts a new one, other keys are dropped.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TerminalPTYSession(const QString& id, const QString& title, const QUrl& cwdURL,
                       const QMap<QString, QString>& additionalEnvironment, const TerminalColorProfile& colorProfile,
                       WorkingDirectoryCallback onWorkingDirectoryChange);

    void connectProcessDelegate();
    void clearProcessDelegate();
    void directoryReported(const QString& directory);
    // The folder a report names (the tracking file's or one in the output), as the pane would show
    // and use it, where the pane's shell itself is in that folder now; nothing otherwise. Every
    // report passes here. The name is standardised first and the check is made on exactly that name:
    // a name whose `..` follows a link leads the kernel somewhere else than its text does.
    std::optional<QUrl> folderOfTheShellReported(const QUrl& url) const;
    // Whether the pane's shell itself is in the folder `path` names (its exact bytes) now, and the
    // name does not pass through the kernel's process files.
    bool isShellIn(const QByteArray& path) const;
    // Watches every entry on the way to the pane's folder (the folders above it and any link): one
    // moved, removed or switched can lead the name elsewhere while the shell stays where it went.
    void watchWayToFolder();
    void dropLinkWatches();
    // After an entry on the way changed: the pane takes the folder from its shell again once its name
    // no longer leads to the folder it was taken for.
    void checkFolderStillNamed();
    // Whether an entry on the way to the pane's folder is not watched (the kernel gave no watch).
    bool wayNotWatched() const;
    // On the poll, while an entry is not watched: the pane takes the folder from its shell once its
    // name no longer leads to the folder it was taken for.
    void checkUnwatchedWay();
    void handleProcessTerminated(int exitCode);
    void pollWorkingDirectory();
    void stopWorkingDirectoryPolling();
    // Whether the pane's view is on screen: shown in a window the display shows.
    bool isOnScreen() const;
    // Watches the view and its window until it is on screen, then reads the tracking file again.
    void pollWhenOnScreen();
    void stopWatchingScreen();
    void performActivation();
    // Everything that ends the shell and lets go of the view, short of deleting them.
    void tearDown();
    void logPerformance(const char* event, const QElapsedTimer& start, const QString& details) const;

    QString m_id;
    QString m_title;
    QUrl m_cwdURL;
    QPointer<TavikPaneTerminalView> m_terminalView;
    QMap<QString, QString> m_additionalEnvironment;
    TerminalColorProfile m_colorProfile;
    std::optional<TerminalColorProfile> m_appliedColorProfile;
    WorkingDirectoryCallback m_onWorkingDirectoryChange;
    QTimer m_activationTimer;
    QTimer m_pollTimer;
    std::unique_ptr<FileWriteWatch> m_trackingFileWatch;
    // Where the tracking file is polled: its inode, size, modification time and bytes at the last
    // look (a size of -1 while it was not there), none before the first.
    struct TrackingFileStamp {
        quint64 inode = 0;
        qint64 size = -1;
        qint64 seconds = 0;
        qint64 nanoseconds = 0;
        QByteArray bytes;
        bool operator==(const TrackingFileStamp&) const = default;
    };
    std::optional<TrackingFileStamp> m_trackingFileSeen;
    // While the pane has a folder: a watch of each entry on the way to it (folders and links), and
    // the folder the name led to when it was taken (its device and inode).
    std::vector<std::unique_ptr<FileWriteWatch>> m_wayWatches;
    std::optional<std::pair<quint64, quint64>> m_folderNamed;
    bool m_isPolling = false;
    std::optional<QUrl> m_cwdTrackingFileURL;
    QByteArray m_cwdTrackingFilePath;
    QString m_lastReportedCWDPath;
    TerminalDirectorySources m_directorySources;
    QPointer<TerminalViewInputMonitor> m_inputMonitor;
    // While polling waits for the pane to be on screen: the window watched for its exposure, and
    // whether the view is watched for being shown or moved.
    QPointer<QWindow> m_screenWatch;
    bool m_viewWatched = false;
    bool m_isStarted = false;
    bool m_restartFilterInstalled = false;
    bool m_isTerminated = false;
    std::optional<ShellLaunchConfiguration> m_lastLaunch;
    QList<QMetaObject::Connection> m_delegateConnections;
};

// True when the widget is on screen: shown, in a window that is shown.
bool isInWindow(const QWidget* widget);

} // namespace kestrova
