#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestrova {

// Why git's configuration in `folder` could be changed by someone other than this user or root
// between two runs of git, or nothing when it cannot. `listing` is what "git config -z --show-origin
// --list" printed there: every file an entry came from, and every file an include (conditional or
// not) names, whether it exists yet or not (resolved as git does: "~/" from HOME, relative to the
// including file's folder), must pass untrustedPathBecause. The answer names the file and why.
std::optional<QString> untrustedConfigurationBecause(const QByteArray& listing, const QString& folder);

} // namespace kestrova
