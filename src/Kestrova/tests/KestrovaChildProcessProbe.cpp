// A stand-in for the application: it starts children through the application's own process layer
// (a language server over stdio, a run of the git runner on its pool, a QProcess-started shell as the
// pipe terminal starts it), prints their ids once they all run, and waits to be killed.

#include "GitInfrastructure/GitProcessRunner.h"
#include "LSPInfrastructure/StdioLSPTransport.h"
#include "ProcessInfrastructure/ChildProcessSpawn.h"
#include "ProcessInfrastructure/ChildProcessSweep.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace kestrova;

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The server ignores the end of its input and every polite signal, as a stuck server would; the
    // others run until something ends them.
    const QString stubborn = QStringLiteral("trap '' TERM HUP INT; exec 0</dev/null; while :; do sleep 1; done");
    const QString longRun = QStringLiteral("while :; do sleep 1; done");

    LSPProcessConfiguration server;
    server.executableURL = QUrl::fromLocalFile(QStringLiteral("/bin/sh"));
    server.arguments = {QStringLiteral("-c"), stubborn};
    auto transport = std::make_unique<StdioLSPTransport>(server);

    // The git runner's child, started from one of its pool's threads.
    GitProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), longRun};
    auto gitRun = GitProcessRunner::run(std::move(request));

    QProcess shell;
    shell.setProgram(QStringLiteral("/bin/sh"));
    shell.setArguments({QStringLiteral("-c"), longRun});
    shell.setChildProcessModifier([parent = ::getpid()] {
        ::setsid();
        armParentDeathSignal(parent, SIGHUP);
    });
    shell.start();
    shell.waitForStarted();

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const std::vector<pid_t> children = childprocesses::list();
        if (children.size() < 3) {
            return;
        }
        poll.stop();
        for (const pid_t child : children) {
            std::printf("%d\n", int(child));
        }
        std::printf("ready\n");
        std::fflush(stdout);
    });
    poll.start(20);
    return application.exec();
}
