#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrova {

// Why git's configuration in `folder` could be changed by someone other than this user or root
// between two runs of git, or read differently by each run, or nothing when neither. `listing` is
// what "git config -z --show-origin --list" printed there: every file an entry came from, and every
// file an include (conditional or not) names, whether it exists yet or not, must pass
// untrustedPathBecause, and be a regular file when it exists: a FIFO or a device may answer each run
// differently, whoever writes to it. Such a file is looked at, never opened. "/dev/null", the null
// device, passes: it is empty at every read. An include is resolved as git resolves it: absolute,
// relative to the including file's folder, "~/" from HOME, "~user/" from that user's home folder,
// "%(prefix)/" from `gitPrefix` (what git makes of "%(prefix)/" itself: its installation prefix and a
// slash); one this cannot resolve for certain, "%(prefix)/" without `gitPrefix` among them, counts as
// changeable. The answer names the file and why.
std::optional<QString> untrustedConfigurationBecause(const QByteArray& listing, const QString& folder,
                                                     const std::optional<QByteArray>& gitPrefix);

// Whether an include of `listing` names a file under git's installation prefix ("%(prefix)/").
bool namesGitPrefix(const QByteArray& listing);

} // namespace kestrova
