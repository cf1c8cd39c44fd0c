#pragma once

#include "FileSystemDomain/FileNameDisplay.h"
#include "FileSystemDomain/FileNameEncoding.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "GitDomain/GitWorkspaceSnapshot.h"

#include <QString>

// The source-control status line's own words, shared by the panel model's files.
namespace kestrova::workspacepanelstatus {

inline const QString kReady = QStringLiteral("Ready");
inline const QString kNoRepository = QStringLiteral("No repository");
inline const QString kGitUnavailable = QStringLiteral("Git unavailable");
inline const QString kGitDidNotAnswer = QStringLiteral("Git did not answer in ");

// "Git did not answer in <folder>: git <command> (stopped after <n> s)", for the first run stopped;
// how many others were, after it. A probe's repository is named after the folder when it is not the
// folder's own ".git", or when more folders lead to it: every folder of it waits on the same thing,
// which is in that repository (its configuration, its HEAD), and those runs count as one.
inline QString unansweredStatus(const QList<GitUnansweredRun>& runs)
{
    if (runs.isEmpty()) {
        return QString();
    }
    const GitUnansweredRun& first = runs.first();
    const qint64 ms = first.limitMilliseconds;
    const QString limit = ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0, 'f', 1);
    const auto shown = [](const QUrl& url) {
        const std::optional<LocalFilePath> path = LocalFilePath::fromFileURL(url);
        return path ? fileNameEncoding::displayText(path->bytes()) : url.toString();
    };
    const QString folder = shown(first.folder);
    qsizetype sameRepository = 0;
    if (!first.repository.isEmpty()) {
        for (qsizetype i = 1; i < runs.size(); ++i) {
            sameRepository += runs[i].repository == first.repository ? 1 : 0;
        }
    }
    QString text = kGitDidNotAnswer + folder;
    if (!first.repository.isEmpty()) {
        const QString repository = shown(first.repository);
        if (sameRepository > 0) {
            text += QStringLiteral(" (repository ") + repository + QStringLiteral(", also for %1 more folder%2)")
                                                                       .arg(sameRepository)
                                                                       .arg(sameRepository == 1 ? QString() : QStringLiteral("s"));
        } else if (repository != folder + QStringLiteral("/.git")) {
            text += QStringLiteral(" (repository ") + repository + QLatin1Char(')');
        }
    }
    text += QStringLiteral(": git ") + first.arguments.join(QLatin1Char(' ')) + QStringLiteral(" (stopped after ") + limit
        + QStringLiteral(" s)");
    if (const qsizetype others = runs.size() - 1 - sameRepository; others > 0) {
        text += QStringLiteral(", and %1 more").arg(others);
    }
    return text;
}

inline const QString kGitHasNotAnsweredYet = QStringLiteral("Git has not answered yet in ");

// "Git has not answered yet in <folder>", for the first folder a discovery still waits for; how many
// others it waits for, after it.
inline QString waitingStatus(const QList<QUrl>& folders)
{
    if (folders.isEmpty()) {
        return QString();
    }
    const std::optional<LocalFilePath> folder = LocalFilePath::fromFileURL(folders.first());
    QString text = kGitHasNotAnsweredYet
        + (folder ? fileNameEncoding::displayText(folder->bytes()) : folders.first().toString());
    if (folders.size() > 1) {
        text += QStringLiteral(", and %1 more").arg(folders.size() - 1);
    }
    return text;
}

inline const QString kGitFailed = QStringLiteral("Git failed in ");

// "Git failed in <folder>: git <command>: <git's reason>", for the first read git refused; how many
// others it refused, after it. git's words stay its own, on one line, its control characters shown
// as escapes.
inline QString failedStatus(const QList<GitFailedRun>& runs)
{
    if (runs.isEmpty()) {
        return QString();
    }
    const GitFailedRun& first = runs.first();
    const std::optional<LocalFilePath> folder = LocalFilePath::fromFileURL(first.folder);
    QString text = kGitFailed
        + fileNameDisplay::visibleText(folder ? folder->text() : first.folder.toString()) + QStringLiteral(": git ")
        + first.arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + fileNameDisplay::visibleText(first.reason);
    if (runs.size() > 1) {
        text += QStringLiteral(", and %1 more").arg(runs.size() - 1);
    }
    return text;
}

inline const QString kGitNotRun = QStringLiteral("Git not run in ");

// "Git not run in <folder>: its configuration reads a file that could change between two runs of git
// (<file> <why>)", "Git not run in <folder>: its repository may be changed by another user (<folder>
// <why>)", or "Git not run in <folder>: <why its work tree is not read>", for the first such repository; how
// many others there are, after it.
inline QString untrustedStatus(const QList<GitUntrustedRepository>& repositories)
{
    if (repositories.isEmpty()) {
        return QString();
    }
    const GitUntrustedRepository& first = repositories.first();
    const std::optional<LocalFilePath> folder = LocalFilePath::fromFileURL(first.folder);
    QString text = kGitNotRun + (folder ? fileNameEncoding::displayText(folder->bytes()) : first.folder.toString())
        + (first.kind == GitUntrustedRepository::Kind::workTree ? QStringLiteral(": ") + first.reason
           : first.kind == GitUntrustedRepository::Kind::repositoryFolders
               ? QStringLiteral(": its repository may be changed by another user (") + first.reason + QStringLiteral(")")
               : QStringLiteral(": its configuration reads a file that could change between two runs of git (")
                   + first.reason + QStringLiteral(")"));
    if (repositories.size() > 1) {
        text += QStringLiteral(", and %1 more").arg(repositories.size() - 1);
    }
    return text;
}

// Whether the text tells why the panel shows no repository where there may be one (git did not
// answer, has not answered yet, refused to read it, or was not run): a reason that stays until a scan
// finds otherwise.
inline bool isUnansweredStatus(const QString& text)
{
    return text.startsWith(kGitDidNotAnswer) || text.startsWith(kGitHasNotAnsweredYet) || text.startsWith(kGitFailed)
        || text.startsWith(kGitNotRun);
}

} // namespace kestrova::workspacepanelstatus
