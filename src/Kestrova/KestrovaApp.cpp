#include "Kestrova/KestrovaApp.h"

#include "Kestrova/KestrovaExit.h"
#include "Kestrova/KestrovaMainWindow.h"
#include "Kestrova/KestrovaTerminalSessionHosting.h"
#include "Kestrova/TerminalPTYRegistrySessions.h"
#include "OrvaneDirectUpdates/DirectUpdateManager.h"

#include <QApplication>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <csignal>

#ifndef KESTROVA_VERSION
#define KESTROVA_VERSION "0"
#endif

namespace kestrova {

int KestrovaApp::run(int argc, char** argv)
{
    // A shell or git process that goes away must not take the application with it.
    std::signal(SIGPIPE, SIG_IGN);

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QApplication::setApplicationName(QStringLiteral("Kestrova"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kestrova"));
    QApplication::setApplicationVersion(QStringLiteral(KESTROVA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestrova"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestrova/kestrova.svg")));

    // Every pane runs a shell kept in the process's session registry; closed panes end theirs there.
    TerminalPTYRegistry& sessions = TerminalPTYRegistry::shared();
    // A polite signal closes the window as its close button would: pending saves are written, then
    // the children are ended below.
    KestrovaExitSignals exitSignals;
    QObject::connect(&exitSignals, &KestrovaExitSignals::requested, &application, [] {
        // No one is there to answer a question about unsaved edits.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* mainWindow = qobject_cast<KestrovaMainWindow*>(widget)) {
                mainWindow->closeUnattended();
            }
        }
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });

    auto* window = new KestrovaMainWindow(
        std::make_unique<KestrovaRootContext>(KestrovaRootContext::homeDirectoryURL(),
                                              std::make_shared<TerminalPTYRegistrySessions>(sessions)),
        terminalSessionHosting(sessions));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(1280, 800);
    window->show();
    performLaunchWork(*window);
    const QPointer<KestrovaMainWindow> remaining(window);
    const int status = application.exec();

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

void KestrovaApp::performLaunchWork(KestrovaMainWindow& window)
{
    QTimer::singleShot(0, &window, [target = QPointer<KestrovaMainWindow>(&window)] {
        if (target) {
            target->raise();
            target->activateWindow();
        }
    });
    // The update manager starts after launching has finished, once per process.
    QTimer::singleShot(0, qApp, [] { DirectUpdateManager::shared().start(); });
}

} // namespace kestrova
