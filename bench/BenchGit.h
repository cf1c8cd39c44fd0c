#pragma once

// Running git to set up a benchmark's repositories.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace kestrova::bench {

// Runs /usr/bin/git with `arguments` in `directory`, `input` on its standard input (none: the null
// device), and waits for it; false, with git's complaint on stderr, when it fails.
inline bool runGit(const QString& directory, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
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
