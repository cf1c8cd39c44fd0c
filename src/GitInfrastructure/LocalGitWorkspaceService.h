#pragma once

#include "GitDomain/GitRepositoryID.h"
#include "GitDomain/GitWorkspaceSnapshot.h"
#include "GitInfrastructure/GitRunSettings.h"
#include "GitInfrastructure/LocalGitService.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace kestrova {

// Finds the git repositories of the workspace folders (each folder and its immediate subfolders) and
// loads one section per repository: status, the 20 latest commits, branches and stashes. A plain value
// holding its folders; every call discovers afresh and nothing is cached. No operation throws: a
// failure leaves something out of the result (only a triggered stop token ends one with
// TaskCancelled).
//
// Discovery runs one "rev-parse --show-toplevel" probe per candidate folder, at most
// GitProcessRunner::discoveryConcurrency() at a time: a home folder with hundreds of subfolders
// must not run out of descriptors, which would make repositories vanish silently.
class LocalGitWorkspaceService {
public:
    explicit LocalGitWorkspaceService(const QList<QUrl>& workspaceURLs, GitRunSettings settings = {});

    // Standardised and de-duplicated by path, first occurrence first.
    const QList<QUrl>& workspaceURLs() const { return m_workspaceURLs; }

    QCoro::Task<GitWorkspaceSnapshot> snapshot() const;
    QCoro::Task<QList<QUrl>> repositoryRoots() const;
    // A service for the section with this id, or none.
    QCoro::Task<std::shared_ptr<LocalGitService>> service(GitRepositoryID id) const;

    static QList<QUrl> uniqueStandardizedURLs(const QList<QUrl>& urls);
    // Each folder, then its subfolders, de-duplicated by path.
    static QList<QUrl> repositoryCandidates(const QList<QUrl>& workspaceURLs);
    // The immediate subfolders worth probing: hidden ones too, never symbolic links nor the skipped
    // names.
    static QList<QUrl> childDirectories(const QUrl& folder);
    static const QSet<QString>& skippedDirectoryNames();
    // The plain path of the standardised URL, without a trailing slash ("/" for the root).
    static QString standardizedPath(const QUrl& url);
    // How long one probe may take when the settings give no timeout.
    static constexpr std::chrono::milliseconds kProbeTimeout{30000};

private:
    QList<QUrl> m_workspaceURLs;
    GitRunSettings m_settings;
};

} // namespace kestrova
