#include "Kestrova/KestrovaApp.h"

#include "Kestrova/KestrovaAppFonts.h"
#include "Kestrova/KestrovaAppMemory.h"
#include "Kestrova/KestrovaAppSessionBus.h"
#include "Kestrova/KestrovaExit.h"
#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaShellPrestart.h"
#include "Kestrova/KestrovaTerminalSessionHosting.h"
#include "Kestrova/TerminalPTYRegistrySessions.h"
#include "OrvaneDirectUpdates/DirectUpdateManager.h"
#include "Shell/ShellWindowActivation.h"
#include "TerminalDomain/TerminalPaneIDGenerating.h"

#include <QApplication>
#include <QBackingStore>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <cstdint>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

#ifndef KESTROVA_VERSION
#define KESTROVA_VERSION "0"
#endif

namespace kestrova {

int KestrovaApp::run(int argc, char** argv)
{
    ignoreSignalsThatWouldEndTheApplication();
    // Before the font thread below and every pool thread: freed large blocks go back to the system.
    KestrovaAppMemory::handLargeBlocksBack();
    // The font configuration is read alongside everything up to the window (see KestrovaAppFonts).
    KestrovaAppFonts fonts;

    // The first pane's shell starts now, while the libraries, the application object and the window
    // are being set up, so that its prompt is there for the window's first frame. The pane adopts it
    // when it asks for the same launch; otherwise it is ended and the pane starts its own.
    const QString organization = QStringLiteral("Kestrova");
    const QString applicationName = QStringLiteral("Kestrova");
    const QUrl home = KestrovaRootContext::homeDirectoryURL();
    const TerminalPaneID firstPaneID = UUIDTerminalPaneIDGenerator().makePaneID();
    KestrovaShellPrestart::start(firstPaneID, home, organization, applicationName);

    QApplication application(argc, argv);
    QApplication::setOrganizationName(organization);
    QApplication::setApplicationName(applicationName);
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrova"));
    QApplication::setApplicationVersion(QStringLiteral(KESTROVA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrova"));

    // Every pane runs a shell kept in the process's session registry; closed panes end theirs there.
    TerminalPTYRegistry& sessions = TerminalPTYRegistry::shared();
    // A polite signal closes the window as its close button would: pending saves are written, then
    // the children are ended below.
    KestrovaExitSignals exitSignals;
    QObject::connect(&exitSignals, &KestrovaExitSignals::requested, &application, &KestrovaApp::closeUnattended);

    // The window's first pane looks up its font while it is built.
    fonts.wait();
    // Its first accessibility update asks for the session bus (see KestrovaAppSessionBus).
    KestrovaAppSessionBus::connectWithoutAutolaunch();
    auto* window = new KestrovaMainWindow(
        std::make_unique<KestrovaRootContext>(home, std::make_shared<TerminalPTYRegistrySessions>(sessions),
                                              firstPaneID),
        terminalSessionHosting(sessions));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(1280, 800);
    // Shown first, with nothing else asked of the window manager in the same turn: the window asks
    // for the keys and to be active only once the display has mapped it.
    window->show();
    ShellWindowActivation::takeKeysWhenFirstMapped(*window);
    mapWindowBufferAhead(*window);
    performLaunchWork(*window);
    // A window whose first pane never asked (or asked for something else) leaves no shell behind.
    QTimer::singleShot(kPrestartedShellClaimTime, qApp, [] { KestrovaShellPrestart::discard(); });
    const QPointer<KestrovaMainWindow> remaining(window);
    const int status = application.exec();
    KestrovaShellPrestart::discard();

    // The window's store writes what waits for its autosave and asks the language servers to shut
    // down (closing deletes the window, in the loop or here); the event loop then runs on for those
    // answers and for the shells' ends.
    if (remaining) {
        remaining->closeUnattended();
        delete remaining.data();
    }
    sessions.terminateAllSessions();
    endChildProcesses(kChildExitGrace);
    return status;
}

void KestrovaApp::ignoreSignalsThatWouldEndTheApplication()
{
    // A shell or git process that goes away must not take the application with it.
    std::signal(SIGPIPE, SIG_IGN);
    // A save past the session's file-size limit (ulimit -f) fails with EFBIG and is shown as a failed
    // save, instead of the signal ending the application with every unsaved text. Children get the
    // default handling back when they start.
    std::signal(SIGXFSZ, SIG_IGN);
}

void KestrovaApp::closeUnattended()
{
    // No one is there to answer a question about unsaved edits: texts that cannot be saved are kept
    // for the next launch.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* mainWindow = qobject_cast<KestrovaMainWindow*>(widget)) {
            mainWindow->closeUnattended();
        }
    }
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void KestrovaApp::performLaunchWork(KestrovaMainWindow& window)
{
    setWindowIconAfterFirstFrame(window);
    // The update manager starts after launching has finished, once per process.
    QTimer::singleShot(0, qApp, [] { DirectUpdateManager::shared().start(); });
}

namespace {

// Sets the application's icon once the watched window has painted its first frame, then goes.
class FirstFrameIcon : public QObject {
public:
    explicit FirstFrameIcon(QWidget& window)
        : QObject(&window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // After this turn of the event loop, which puts the frame on the screen.
            QTimer::singleShot(0, qApp, [] {
                QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestrova/kestrova.svg")));
            });
            deleteLater();
        }
        return false;
    }
};

} // namespace

void KestrovaApp::setWindowIconAfterFirstFrame(QWidget& window)
{
    // The icon is drawn from its SVG at each size the desktop is given, its engine loaded first: work
    // the first frame need not wait for.
    new FirstFrameIcon(window);
}

bool KestrovaApp::mapWindowBufferAhead(QWidget& window)
{
    QBackingStore* store = window.backingStore();
    if (store == nullptr) {
        return false;
    }
    // The first frame sizes the buffer to the window anyway; sized now, that frame keeps it.
    store->resize(window.size());
    const auto* image = dynamic_cast<const QImage*>(store->paintDevice());
    if (image == nullptr || image->isNull()) {
        return false;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    const auto page = static_cast<std::uintptr_t>(pageSize > 0 ? pageSize : 4096);
    const auto first = reinterpret_cast<std::uintptr_t>(image->constBits());
    const std::uintptr_t start = first & ~(page - 1);
    const std::uintptr_t length = first + static_cast<std::uintptr_t>(image->sizeInBytes()) - start;
    // Only the page tables are filled in, never the memory written, so the first frame may paint
    // into the buffer meanwhile; a buffer replaced in the meantime makes the call fail harmlessly.
#ifdef MADV_POPULATE_WRITE
    std::thread([start, length] {
        (void)::madvise(reinterpret_cast<void*>(start), length, MADV_POPULATE_WRITE);
    }).detach();
    return true;
#else
    (void)start;
    (void)length;
    return false;
#endif
}

} // namespace kestrova
