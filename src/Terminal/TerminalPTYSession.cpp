#include "Terminal/TerminalPTYSession.h"

#include "AppMessagingDomain/PerformanceLog.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "Terminal/TavikPaneTerminalView.h"
#include "Terminal/TerminalViewSettings.h"
#include "TerminalDomain/FileURL.h"
#include "TerminalInfrastructure/FileWriteWatch.h"
#include "TerminalInfrastructure/ShellEnvironment.h"
#include "TerminalInfrastructure/ShellIntegration.h"
#include "TerminalInfrastructure/TerminalInfrastructureError.h"

#include "ProcessInfrastructure/ProcessFolder.h"

#include <QKeyEvent>
#include <QWindow>

#include <algorithm>

#include <sys/stat.h>

namespace kestrova {

Q_LOGGING_CATEGORY(lcTerminalPerformance, "org.kestrova.terminal.performance", QtWarningMsg)

bool isInWindow(const QWidget* widget)
{
    return widget != nullptr && widget->isVisible();
}

std::shared_ptr<TerminalPTYSession> TerminalPTYSession::create(const QString& id, const QString& title,
                                                               const QUrl& cwdURL,
                                                               const QMap<QString, QString>& additionalEnvironment,
                                                               const TerminalColorProfile& colorProfile,
                                                               WorkingDirectoryCallback onWorkingDirectoryChange)
{
    // The last reference may go away inside one of the session's own callbacks (a directory report
    // that closes the pane, say): the shell ends at once, the object itself on a later turn.
    return std::shared_ptr<TerminalPTYSession>(
        new TerminalPTYSession(id, title, cwdURL, additionalEnvironment, colorProfile,
                               std::move(onWorkingDirectoryChange)),
        [](TerminalPTYSession* session) {
            session->tearDown();
            session->deleteLater();
        });
}

TerminalPTYSession::TerminalPTYSession(const QString& id, const QString& title, const QUrl& cwdURL,
                                       const QMap<QString, QString>& additionalEnvironment,
                                       const TerminalColorProfile& colorProfile,
                                       WorkingDirectoryCallback onWorkingDirectoryChange)
    : m_id(id)
    , m_title(title)
    , m_cwdURL(fileurl::standardized(cwdURL))
    , m_additionalEnvironment(additionalEnvironment)
    , m_colorProfile(colorProfile)
    , m_onWorkingDirectoryChange(std::move(onWorkingDirectoryChange))
{
    m_activationTimer.setSingleShot(true);
    m_activationTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_activationTimer, &QTimer::timeout, this, &TerminalPTYSession::performActivation);
    m_pollTimer.setSingleShot(true);
    m_pollTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pollTimer, &QTimer::timeout, this, &TerminalPTYSession::pollWorkingDirectory);

    try {
        m_cwdTrackingFileURL = ShellIntegration::trackingFileURL(m_id);
        m_cwdTrackingFilePath = LocalFilePath::fromFileURL(*m_cwdTrackingFileURL).value_or(LocalFilePath()).bytes();
    } catch (const TerminalInfrastructureError&) {
        // Without a tracking file the directory report alone keeps the directory current.
    }
    m_lastReportedCWDPath = comparablePath(m_cwdURL);

    m_terminalView = new TavikPaneTerminalView;
    m_terminalView->resize(0, 0);
    configureTerminalView();
}

TerminalPTYSession::~TerminalPTYSession()
{
    tearDown();
    delete m_terminalView.data();
}

void TerminalPTYSession::setAdditionalEnvironment(const QMap<QString, QString>& environment)
{
    if (!m_isStarted) {
        m_additionalEnvironment = environment;
    }
}

void TerminalPTYSession::setOnWorkingDirectoryChange(WorkingDirectoryCallback callback)
{
    m_onWorkingDirectoryChange = std::move(callback);
}

void TerminalPTYSession::configureTerminalView()
{
    if (!m_terminalView) {
        return;
    }
    connectProcessDelegate();
    TerminalViewSettings::configureTerminalView(*m_terminalView, m_colorProfile, m_appliedColorProfile);
}

void TerminalPTYSession::applyColorProfile(const TerminalColorProfile& profile)
{
    if (m_terminalView) {
        TerminalViewSettings::applyColorProfile(*m_terminalView, profile, m_colorProfile, m_appliedColorProfile);
    }
}

void TerminalPTYSession::installInputMonitor()
{
    if (m_terminalView && !m_inputMonitor) {
        m_inputMonitor = TerminalViewInputMonitor::install(*m_terminalView);
    }
}

void TerminalPTYSession::removeInputMonitor()
{
    TerminalViewInputMonitor::remove(m_inputMonitor);
}

void TerminalPTYSession::connectProcessDelegate()
{
    clearProcessDelegate();
    m_delegateConnections = {
        connect(m_terminalView, &TerminalEmulatorView::directoryReported, this, &TerminalPTYSession::directoryReported),
        connect(m_terminalView, &TerminalEmulatorView::processTerminated, this,
                &TerminalPTYSession::handleProcessTerminated),
    };
}

void TerminalPTYSession::clearProcessDelegate()
{
    for (const QMetaObject::Connection& connection : std::as_const(m_delegateConnections)) {
        disconnect(connection);
    }
    m_delegateConnections.clear();
}

void TerminalPTYSession::start(bool focus)
{
    if (m_isStarted) {
        if (focus) {
            activate(false);
        }
        return;
    }
    // A terminated session has let go of its view and its tracking file; a shell started now would
    // run unseen and leave its tracking file behind.
    if (!m_terminalView || m_isTerminated) {
        return;
    }
    QElapsedTimer started;
    started.start();
    m_isStarted = true;
    if (m_restartFilterInstalled) {
        m_restartFilterInstalled = false;
        m_terminalView->removeEventFilter(this);
        m_terminalView->emulator().receive("\r\n\x1b[?25h");
    }
    if (!m_inputMonitor) {
        installInputMonitor();
    }

    ShellLaunchConfiguration configuration;
    const TerminalLaunch launch =
        shellLaunch(m_id, m_cwdURL, m_colorProfile, m_additionalEnvironment, &configuration);
    m_lastLaunch = configuration;
    if (!configuration.notice.isEmpty()) {
        // Before the shell's first output: why this is not the shell the user named.
        // (Its folder names are shown, not obeyed: no control byte of theirs reaches the terminal.)
        QByteArray notice = configuration.notice;
        for (char& byte : notice) {
            if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f) {
                byte = '?';
            }
        }
        m_terminalView->emulator().receive("\x1b[2m" + notice + "\x1b[0m\r\n");
    }
    const QByteArray& workingDirectory = launch.workingDirectory;
    m_terminalView->startProcess(launch.executable, launch.arguments, launch.environment, launch.processName,
                                 workingDirectory);

    logPerformance(startEvent, started,
                   QStringLiteral("id=") + m_id + QStringLiteral(" cwd=")
                       + fileNameEncoding::displayText(workingDirectory));
    if (focus) {
        activate(false);
    }
    startWorkingDirectoryPolling();
}

TerminalLaunch TerminalPTYSession::shellLaunch(const QString& id, const QUrl& cwdURL,
                                               const TerminalColorProfile& colorProfile,
                                               const QMap<QString, QString>& additionalEnvironment,
                                               ShellLaunchConfiguration* configuration)
{
    // The application's variables and home folder by their bytes: a value need not be UTF-8.
    const ShellEnvironment::Variables application = ShellEnvironment::applicationVariables();
    const ShellEnvironment::ShellChoice shell = ShellEnvironment::chooseShell(application);
    const QByteArrayList entries = ShellEnvironment::paneEntries(application, colorProfile, additionalEnvironment);
    const QUrl home = LocalFilePath::home().fileURL();
    ShellLaunchConfiguration shellLaunch = ShellIntegration::launchConfiguration(shell.path, entries, home, id);
    shellLaunch.notice = shell.notice;
    if (configuration != nullptr) {
        *configuration = shellLaunch;
    }
    TerminalLaunch launch;
    launch.executable = shellLaunch.executable;
    launch.arguments = shellLaunch.arguments;
    launch.environment = shellLaunch.environment;
    launch.processName = shellLaunch.execName;
    // The folder's exact bytes: its name need not be UTF-8.
    launch.workingDirectory =
        LocalFilePath::fromFileURL(fileurl::standardized(cwdURL)).value_or(LocalFilePath()).bytes();
    return launch;
}

void TerminalPTYSession::activate(bool immediate)
{
    if (!m_terminalView) {
        return;
    }
    QWidget* window = m_terminalView->window();
    if (window != m_terminalView && window->focusWidget() == m_terminalView) {
        return;
    }
    m_activationTimer.start(immediate ? 0 : activationDelayMs);
}

void TerminalPTYSession::performActivation()
{
    if (!m_terminalView || !isInWindow(m_terminalView) || m_terminalView->window() == m_terminalView) {
        return;
    }
    if (m_terminalView->window()->focusWidget() != m_terminalView) {
        m_terminalView->setFocus(Qt::OtherFocusReason);
        m_terminalView->update();
    }
}

void TerminalPTYSession::requestRedraw()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_terminalView) {
                m_terminalView->setNeedsLayout();
                m_terminalView->update();
            }
        },
        Qt::QueuedConnection);
}

void TerminalPTYSession::terminate()
{
    QElapsedTimer started;
    started.start();
    tearDown();
    if (!m_cwdTrackingFilePath.isEmpty()) {
        ::unlink(m_cwdTrackingFilePath.constData());
    }
    logPerformance(terminateEvent, started, QStringLiteral("id=") + m_id);
}

void TerminalPTYSession::tearDown()
{
    m_isTerminated = true;
    m_activationTimer.stop();
    stopWorkingDirectoryPolling();
    dropLinkWatches();
    m_isStarted = false;
    removeInputMonitor();
    clearProcessDelegate();
    if (m_terminalView) {
        // A shell that ended left the filter waiting for Return on the view: the view's own
        // destruction sends it events, by when the view is no longer the pane view it compares to.
        if (m_restartFilterInstalled) {
            m_restartFilterInstalled = false;
            m_terminalView->removeEventFilter(this);
        }
        m_terminalView->setParent(nullptr);
        m_terminalView->terminate();
    }
}

void TerminalPTYSession::directoryReported(const QString& directory)
{
    const std::optional<QUrl> reported = ShellIntegration::workingDirectoryURL(directory);
    const std::optional<QUrl> url = reported ? folderOfTheShellReported(*reported) : std::nullopt;
    if (url && m_directorySources.fromOutput(comparablePath(*url))) {
        reportWorkingDirectory(*url);
    }
}

std::optional<QUrl> TerminalPTYSession::folderOfTheShellReported(const QUrl& url) const
{
    // Reports come from the terminal's output and the tracking file, which any program in the pane
    // can write: printing a file can print one. The pane's folder decides what the workspace holds
    // and what the editor may write, so a report counts only when the shell itself really is in that
    // folder as the report is read (the shell's own report after a cd always is). Not the job in the
    // terminal's foreground: any program the shell started can take the terminal and go where it
    // likes.
    // The name checked is the name taken: standardised by its text first. The kernel follows a link
    // before the `..` after it, so `l/../etc` with `l` a link can lead to the shell's folder while the
    // text names /etc; checked raw and standardised after, the pane would show and use /etc.
    const QUrl standardized = fileurl::standardized(url);
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(standardized);
    if (!path || !path->isAbsolute() || path->bytes().contains('\0') || !isShellIn(path->bytes())) {
        return std::nullopt;
    }
    return standardized;
}

bool TerminalPTYSession::isShellIn(const QByteArray& path) const
{
    if (!m_terminalView || !m_terminalView->isProcessRunning()) {
        return false;
    }
    const auto shell = static_cast<pid_t>(m_terminalView->terminal().processId());
    const std::string name = path.toStdString();
    // A name through the kernel's process files (`/proc/<pid>/cwd`) leads wherever that process goes
    // next: it is where the shell is now, but it names no folder the pane could keep.
    return !processfolder::passesThroughProcessFiles(name) && processfolder::isCurrentFolderOf(shell, name);
}

QString TerminalPTYSession::foregroundProgram() const
{
    if (!m_terminalView || !m_terminalView->isProcessRunning()) {
        return {};
    }
    // The shell leads its own process group and hands the terminal to each job it runs; back at its
    // prompt, it takes the terminal again.
    const auto shell = static_cast<pid_t>(m_terminalView->terminal().processId());
    const std::optional<pid_t> job = processfolder::terminalForegroundGroup(shell);
    if (!job || *job == shell) {
        return {};
    }
    const std::optional<std::string> name = processfolder::processName(*job);
    return name ? QString::fromStdString(*name) : QStringLiteral("a program");
}

void TerminalPTYSession::handleProcessTerminated(int exitCode)
{
    m_isStarted = false;
    stopWorkingDirectoryPolling();
    removeInputMonitor();
    if (!m_terminalView || m_isTerminated) {
        return;
    }
    // Whatever the shell or its last program left set (the alternate screen, mouse reports, keypad
    // and cursor-key modes, a line-drawing character set) goes, so neither the notice nor the next
    // shell inherits it; the main screen's text stays above the notice. The pane says so, the
    // caret goes, and Return starts a new shell in the last folder.
    TerminalEmulator& emulator = m_terminalView->emulator();
    emulator.resetForNewProgram();
    const QString status = exitCode >= 0 ? QString::number(exitCode) : QStringLiteral("unknown");
    const QByteArray notice = "\r\n\x1b[2m" + endedNotice().arg(status).toUtf8() + "\x1b[0m\x1b[?25l";
    emulator.receive(notice);
    m_terminalView->installEventFilter(this);
    m_restartFilterInstalled = true;
}

QString TerminalPTYSession::endedNotice()
{
    return QStringLiteral("The shell ended (exit status %1). Press Return to start a new shell.");
}

bool TerminalPTYSession::eventFilter(QObject* watched, QEvent* event)
{
    if (m_isPolling && (m_screenWatch || m_viewWatched) && !m_pollTimer.isActive()) {
        const bool screenChange = (watched == m_screenWatch && event->type() == QEvent::Expose)
            || (watched == m_terminalView && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange));
        if (screenChange) {
            if (isOnScreen()) {
                stopWatchingScreen();
                // After this event: the expose is still being handled.
                m_pollTimer.start(0);
            } else {
                pollWhenOnScreen();
            }
        }
    }
    if (watched == m_terminalView && !m_isStarted && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            start(true);
        }
        return true; // nothing reaches a shell that is not there
    }
    return QObject::eventFilter(watched, event);
}

QString TerminalPTYSession::comparablePath(const QUrl& url)
{
    QString path = localfilepath::toLocalText(url);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    return path;
}

void TerminalPTYSession::reportWorkingDirectory(const QUrl& url)
{
    const QUrl standardized = fileurl::standardized(url);
    const QString path = comparablePath(standardized);
    if (path.isEmpty() || path == m_lastReportedCWDPath) {
        return;
    }
    m_lastReportedCWDPath = path;
    m_cwdURL = standardized;
    watchWayToFolder();
    // A copy: the callback may replace itself, or close the pane and with it this session.
    if (const WorkingDirectoryCallback callback = m_onWorkingDirectoryChange) {
        callback(standardized);
    }
}

namespace {

std::optional<std::pair<quint64, quint64>> folderNamedBy(const QUrl& url)
{
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url);
    if (!path || !path->isAbsolute()) {
        return std::nullopt;
    }
    const std::optional<processfolder::FolderIdentity> folder = processfolder::identityOf(path->bytes().toStdString());
    if (!folder) {
        return std::nullopt;
    }
    return std::pair<quint64, quint64>(folder->device, folder->inode);
}

} // namespace

void TerminalPTYSession::dropLinkWatches()
{
    m_folderNamed.reset();
    for (std::unique_ptr<FileWriteWatch>& watch : m_wayWatches) {
        // Later: this may run inside the watch's own signal.
        watch->disconnect(this);
        watch.release()->deleteLater();
    }
    m_wayWatches.clear();
}

void TerminalPTYSession::watchWayToFolder()
{
    dropLinkWatches();
    const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(m_cwdURL);
    if (!path || !path->isAbsolute()) {
        return;
    }
    // The pane keeps the name the shell went by (`cd release` shows "release"), but the name must
    // keep leading to the folder the shell is in: a link on it switched, or a folder above it moved
    // away and another made at its name, by anyone (a program the shell started, say), takes the
    // pane nowhere else. Every entry on the way is watched, folders and links alike.
    for (const std::string& entry : processfolder::entriesOnTheWay(path->bytes().toStdString())) {
        auto watch = std::make_unique<FileWriteWatch>(QByteArray::fromStdString(entry), nullptr,
                                                      FileWriteWatch::Changes::entries);
        connect(watch.get(), &FileWriteWatch::written, this, &TerminalPTYSession::checkFolderStillNamed);
        connect(watch.get(), &FileWriteWatch::ended, this, &TerminalPTYSession::checkFolderStillNamed);
        m_wayWatches.push_back(std::move(watch));
    }
    // Read once the watches are in place, so no switch falls between them.
    if (!m_wayWatches.empty()) {
        m_folderNamed = folderNamedBy(m_cwdURL);
    }
    // An entry the kernel will not watch (no inotify instance left) is looked at on the poll instead.
    if (wayNotWatched() && m_isPolling && !m_pollTimer.isActive()) {
        m_pollTimer.start(workingDirectoryPollIntervalMs);
    }
}

bool TerminalPTYSession::wayNotWatched() const
{
    return std::any_of(m_wayWatches.begin(), m_wayWatches.end(),
                       [](const std::unique_ptr<FileWriteWatch>& watch) { return !watch->isWatching(); });
}

void TerminalPTYSession::checkUnwatchedWay()
{
    if (!wayNotWatched()) {
        return;
    }
    // The same look a watch's news leads to, but the entries are not watched again while the name
    // still leads to its folder: the kernel would refuse them again.
    const std::optional<std::pair<quint64, quint64>> named = folderNamedBy(m_cwdURL);
    if (named && named == m_folderNamed) {
        return;
    }
    dropLinkWatches();
    takeWorkingDirectoryFromShell();
}

void TerminalPTYSession::checkFolderStillNamed()
{
    if (m_wayWatches.empty()) {
        return;
    }
    const std::optional<std::pair<quint64, quint64>> named = folderNamedBy(m_cwdURL);
    if (named && named == m_folderNamed) {
        // Still there (a link rewritten to where it led): watch the entries the name passes now.
        watchWayToFolder();
        return;
    }
    dropLinkWatches();
    takeWorkingDirectoryFromShell();
}

void TerminalPTYSession::takeWorkingDirectoryFromShell()
{
    if (!m_terminalView || !m_terminalView->isProcessRunning()) {
        return;
    }
    const auto shell = static_cast<pid_t>(m_terminalView->terminal().processId());
    const std::optional<std::string> folder = processfolder::currentFolder(shell);
    if (!folder) {
        return;
    }
    const QUrl url = LocalFilePath::fromBytes(QByteArray::fromStdString(*folder)).fileURL();
    // Both sources start again from here: the shell's next report of the name it still uses counts
    // (through `folderOfTheShellReported`) once the shell really is in the folder of that name.
    m_directorySources.restart(comparablePath(fileurl::standardized(url)));
    m_lastReportedCWDPath.clear();
    reportWorkingDirectory(url);
}

void TerminalPTYSession::startWorkingDirectoryPolling()
{
    if (m_isPolling || !m_cwdTrackingFileURL) {
        return;
    }
    m_isPolling = true;
    m_trackingFileSeen.reset();
    // A new shell starts where the last directory taken over is.
    m_directorySources.restart(m_lastReportedCWDPath);
    // The shell rewrites the file only when its directory changed: the kernel says when, and
    // nothing runs in between. (Watched before the first read, so no write falls between them.)
    m_trackingFileWatch = std::make_unique<FileWriteWatch>(m_cwdTrackingFilePath);
    connect(m_trackingFileWatch.get(), &FileWriteWatch::written, this, &TerminalPTYSession::pollWorkingDirectory);
    connect(m_trackingFileWatch.get(), &FileWriteWatch::ended, this, [this] {
        if (m_isPolling) {
            pollWorkingDirectory();
        }
    });
    m_pollTimer.start(0);
}

void TerminalPTYSession::stopWorkingDirectoryPolling()
{
    m_isPolling = false;
    m_pollTimer.stop();
    stopWatchingScreen();
    if (m_trackingFileWatch) {
        // Later: this may run inside the watch's own signal.
        m_trackingFileWatch->disconnect(this);
        m_trackingFileWatch.release()->deleteLater();
    }
}

void TerminalPTYSession::pollWorkingDirectory()
{
    if (!m_isPolling || !m_cwdTrackingFileURL) {
        return;
    }
    const bool fileWatched = m_trackingFileWatch && m_trackingFileWatch->isWatching();
    // Unbuffered, and sized by the file: where the file cannot be watched, this runs four times a
    // second for every pane, and only while the pane is on screen (a poll due as the shell started,
    // late on a busy machine, finds it not shown yet: the first look is then the one as it shows).
    const bool looked = fileWatched || isOnScreen();
    std::optional<QByteArray> read;
    if (looked) {
        read = ShellIntegration::readTrackingFile(m_cwdTrackingFilePath);
    }
    // There the poll stands for the watch's notice: what the file says is taken once it was written
    // since the last look (its inode, size or time, or its bytes, changed), as a watch would tell.
    // What it said before is not taken again (a name a program wrote that leads to the shell's
    // folder once more, after the pane took its folder from the shell).
    if (!fileWatched && looked) {
        struct stat status {};
        TrackingFileStamp stamp;
        if (::stat(m_cwdTrackingFilePath.constData(), &status) == 0) {
            stamp = {quint64(status.st_ino), qint64(status.st_size), qint64(status.st_mtim.tv_sec),
                     qint64(status.st_mtim.tv_nsec), read.value_or(QByteArray())};
        }
        const bool written = stamp != m_trackingFileSeen;
        m_trackingFileSeen = std::move(stamp);
        if (!written) {
            read.reset();
        }
    }
    if (read) {
        QByteArray& bytes = *read;
        // The shell writes the folder's bytes as they are and one line feed, which also shows the
        // write is complete. Nothing else is taken off: a name may end in a space or a line feed,
        // and need not be UTF-8. Anything but an absolute path is not a directory we could name.
        if (bytes.endsWith('\n')) {
            bytes.chop(1);
            // Only the shell is told where the file is, but any program it starts can find it in the
            // integration's folder: what it says counts only where the shell really is as it is read.
            // (The shell writes it after every change of folder, in the folder it changed to.)
            if (bytes.startsWith('/') && !bytes.contains('\0')) {
                const std::optional<QUrl> url = folderOfTheShellReported(LocalFilePath::fromBytes(bytes).fileURL());
                if (url && m_directorySources.fromTrackingFile(comparablePath(*url))) {
                    reportWorkingDirectory(*url);
                }
            }
        }
    }
    // The callback may have ended the shell or the session meanwhile.
    if (m_isPolling) {
        checkUnwatchedWay();
    }
    if (m_isPolling && (!(m_trackingFileWatch && m_trackingFileWatch->isWatching()) || wayNotWatched())) {
        // Nothing reads the file while the pane is not on screen (its window not shown yet, or
        // hidden): it is read again the moment the window is.
        if (isOnScreen()) {
            m_pollTimer.start(workingDirectoryPollIntervalMs);
        } else {
            pollWhenOnScreen();
        }
    }
}

bool TerminalPTYSession::isOnScreen() const
{
    if (!m_terminalView || !m_terminalView->isVisible()) {
        return false;
    }
    const QWindow* handle = m_terminalView->window()->windowHandle();
    return handle != nullptr && handle->isExposed();
}

void TerminalPTYSession::pollWhenOnScreen()
{
    if (!m_terminalView) {
        return;
    }
    QWindow* handle = m_terminalView->window()->windowHandle();
    if (m_screenWatch != handle) {
        if (m_screenWatch) {
            m_screenWatch->removeEventFilter(this);
        }
        m_screenWatch = handle;
        if (handle != nullptr) {
            handle->installEventFilter(this);
        }
    }
    // A view put into another window, or shown, learns where it is on screen again.
    if (!m_viewWatched) {
        m_viewWatched = true;
        m_terminalView->installEventFilter(this);
    }
}

void TerminalPTYSession::stopWatchingScreen()
{
    if (m_screenWatch) {
        m_screenWatch->removeEventFilter(this);
        m_screenWatch = nullptr;
    }
    if (m_viewWatched && m_terminalView && !m_restartFilterInstalled) {
        m_terminalView->removeEventFilter(this);
    }
    m_viewWatched = false;
}

void TerminalPTYSession::logPerformance(const char* event, const QElapsedTimer& start, const QString& details) const
{
    if (!lcTerminalPerformance().isInfoEnabled()) {
        return;
    }
    kestrova::logPerformance(lcTerminalPerformance(), QString::fromLatin1(event),
                             static_cast<double>(start.nsecsElapsed()) / 1.0e6, details);
}

} // namespace kestrova
