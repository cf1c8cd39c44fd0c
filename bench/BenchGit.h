#pragma once

// Running git to set up a benchmark's repositories.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace kestrova::bench {

// The environment for a git that only sets a benchmark's repository up. git fast-import takes and
// frees its buffers at every object, and glibc hands the top of the heap back to the kernel each time
// (brk, then brk again for the next): on a virtual machine where each such call changes the page
// tables through the hypervisor, 3,000 commits took 82 s, against 0.4 s with the thresholds raised.
// What it sets up is not measured, so the git that sets it up keeps its heap; a git that is timed
// keeps the environment it is given (a peer's git is timed as a user's runs).
inline QProcessEnvironment fixtureGitEnvironment(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
{
    environment.insert(QStringLiteral("MALLOC_TRIM_THRESHOLD_"), QStringLiteral("1073741824"));
    environment.insert(QStringLiteral("MALLOC_MMAP_THRESHOLD_"), QStringLiteral("1073741824"));
    return environment;
}

// Runs /usr/bin/git with `arguments` in `directory`, `input` on its standard input (none: the null
// device), and waits for it; false, with git's complaint on stderr, when it fails. fast-import runs
// with fixtureGitEnvironment.
inline bool runGit(const QString& directory, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("fast-import")) {
        process.setProcessEnvironment(fixtureGitEnvironment());
    }
    process.setWorkingDirectory(directory);
    if (input.isEmpty()) {
        process.setStandardInputFile(QProcess::nullDevice());
    }
    process.start(QStringLiteral("/usr/bin/git"), arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace kestrova::bench
