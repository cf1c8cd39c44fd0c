/*
 * Cuts the PATH of a git run down to trusted folders, and after a failed run explains which
 * programs could have been kept from starting by that. keepSearchPathTrusted rewrites the
 * environment in place; searchPathRefusals first collects program names from the outcome, then
 * walks the request's own PATH for each. It judges the folders anew, so no list of left-out
 * folders passes between the two. The only state kept between calls is the set of reasons already
 * logged.
 */
#include "GitInfrastructure/GitRunSearchPath.h"

#include "FileSystemDomain/FileNameEncoding.h"
#include "ProcessInfrastructure/PathTrust.h"

#include <QDebug>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::gitrunpath {

namespace {

// The programs a failed run could not start by name: git's own words ("cannot run ssh: ..."), and the
// program itself when it could not be started.
QStringList programsNotStarted(const GitProcessRequest& request, const GitProcessOutcome& outcome, bool searchPathCut)
{
    QStringList names;
    if (outcome.termination == GitProcessOutcome::Termination::launchFailed && outcome.launchError == ENOENT) {
        // Only the last part is kept, "/usr/bin/git" giving "git", because the name is joined to
        // each search folder later.
        names.append(request.program.section(QLatin1Char('/'), -1));
    }
    if (searchPathCut && outcome.termination == GitProcessOutcome::Termination::exited) {
        static const QByteArray marker = "cannot run ";
        for (const QByteArray& line : outcome.standardError.split('\n')) {
            const qsizetype at = line.indexOf(marker);
            if (at < 0) {
                continue;
            }
            // "error: cannot run ssh: No such file or directory" gives "ssh"; with no colon after
            // the marker, the rest of the line is taken.
            const qsizetype start = at + marker.size();
            const qsizetype end = line.indexOf(':', start);
            const QString name = QString::fromLocal8Bit(line.mid(start, end < 0 ? -1 : end - start)).trimmed();
            // A name with a slash is not looked up along the PATH, so no folder there could
            // explain its failure.
            if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && !names.contains(name)) {
                names.append(name);
            }
        }
    }
    return names;
}


} // namespace

QString searchPathRefusals(const GitProcessRequest& request, const GitProcessOutcome& outcome, bool searchPathCut)
{
    if (outcome.succeeded()) {
        return {};
    }
    const QStringList names = programsNotStarted(request, outcome, searchPathCut);
    if (names.isEmpty()) {
        return {};
    }
    QByteArray searchPath;
    for (const QString& entry : request.environment) {
        if (entry.startsWith(QLatin1String("PATH="))) {
            searchPath = fileNameEncoding::encode(entry.mid(5));
        }
    }
    QStringList refusals;
    for (const QString& name : names) {
        for (const QByteArray& folder : searchPath.split(':')) {
            // Empty and relative entries depend on the working directory and are passed over.
            if (!folder.startsWith('/')) {
                continue;
            }
            const QByteArray candidate = folder + '/' + QFile::encodeName(name);
            struct stat status {};
            // stat follows links, so a link to an executable file counts, while a folder of that
            // name does not end the search.
            if (::stat(candidate.constData(), &status) != 0 || !S_ISREG(status.st_mode)
                || ::access(candidate.constData(), X_OK) != 0) {
                continue;
            }
            // The first one along the path is the one the run would have started.
            if (const std::optional<std::string> why = untrustedSearchFolderBecause(folder.toStdString())) {
                refusals.append(QStringLiteral("%1 not run: %2 could be another user's program (%3)")
                                    .arg(name, QFile::decodeName(candidate), QString::fromStdString(*why)));
            }
            // Stops even when this folder is trusted, so that a later copy is not blamed.
            break;
        }
    }
    return refusals.join(QStringLiteral("; "));
}

void keepSearchPathTrusted(std::vector<QByteArray>& environment)
{
    for (QByteArray& entry : environment) {
        if (!entry.startsWith("PATH=")) {
            continue;
        }
        std::vector<std::string> leftOut;
        const std::string trusted = trustedSearchPath(std::string_view(entry).substr(5), &leftOut);
        entry = "PATH=" + QByteArray::fromStdString(searchPathForChild(trusted));
        // Shared by all calls in the process, hence the lock: a reason is logged once, not at
        // every run.
        static std::mutex mutex;
        static QSet<QByteArray> said;
        const std::lock_guard lock(mutex);
        for (const std::string& reason : leftOut) {
            if (!said.contains(QByteArray::fromStdString(reason))) {
                said.insert(QByteArray::fromStdString(reason));
                qWarning().noquote() << "a folder was left out of git's search path:" << QString::fromStdString(reason);
            }
        }
    }
}

} // namespace kestrova::gitrunpath
