#pragma once

#include "GitInfrastructure/GitRunSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <utility>

namespace kestrova {

// The filter drivers an unattended read may reach, turned off. git status and git diff enter every
// populated submodule (a gitlink of the index whose folder holds a ".git") with a status of their
// own, and there the submodule's own configuration names the filters: so the configuration of the
// repository holding `folder` is read, then that of each submodule, nested ones included. The
// overrides passed to the outer run reach every inner one (git hands its configuration overrides
// down to submodules). Reading configuration and the index runs nothing the repository names.
// git cannot be told to run no filter at all, only to run none of the names it is given; so the
// names listed here hold for the run after only when no one but this user or root could change the
// configuration in between: every file it is read from, and every file an include names, must pass
// untrustedConfigurationBecause, in the repository and in each submodule.
//
// Before its configuration is read, each repository's folders must pass untrustedRepositoryBecause
// (another user's git folder or common folder may hold any configuration, refs and hooks, now or
// later).
//
// Throws GitUntrustedRepositoryError for a repository whose folders do not pass,
// GitUntrustedConfigurationError for a configuration file that does not; GitProcessError when a configuration or an
// index cannot be read (without them, a read could start a filter), GitLaunchError, GitTimeoutError,
// or TaskCancelled as the settings say.
QCoro::Task<QList<std::pair<QByteArray, QByteArray>>> unattendedFilterOverrides(QString folder,
                                                                                GitRunSettings settings);

// While alive, `step` is called with the folder of each listing unattendedFilterOverrides made, once
// the listing was read and judged and before the read that relies on it starts: a test changes the
// configuration there, as its owner could at that moment, so the read after it meets filters the
// listing did not name. For tests; one at a time.
class AfterFilterListing {
public:
    explicit AfterFilterListing(std::function<void(const QString& folder)> step);
    ~AfterFilterListing();
    AfterFilterListing(const AfterFilterListing&) = delete;
    AfterFilterListing& operator=(const AfterFilterListing&) = delete;
};

// What unattendedFilterOverrides judges and lists, with what a command the user asks for needs to
// judge its hooks: the outermost repository's core.hooksPath, when set.
struct GitRepositoryJudgment {
    QList<std::pair<QByteArray, QByteArray>> filterOverrides;
    std::optional<QByteArray> hooksPath;
};
QCoro::Task<GitRepositoryJudgment> judgedRepository(QString folder, GitRunSettings settings);

// From the output of `git ls-files -z --stage`: the paths of the gitlinks (mode 160000), each once.
QList<QByteArray> gitlinkPaths(const QByteArray& stageListing);

} // namespace kestrova
