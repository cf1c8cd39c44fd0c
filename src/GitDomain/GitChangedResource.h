#pragma once

#include "GitDomain/GitChangeStatus.h"
#include "GitDomain/GitConflict.h"
#include "GitDomain/GitResourceGroup.h"

#include <QString>

#include <optional>

namespace kestrova {

// One changed file in one display group. A file staged and then changed again appears twice, once
// under staged and once under changes.
struct GitChangedResource {
    QString path; // relative to the repository root
    std::optional<QString> oldPath; // source of a rename or copy
    GitChangeStatus status = GitChangeStatus::modified;
    GitResourceGroup group = GitResourceGroup::changes;
    qint64 additions = 0;
    qint64 deletions = 0;
    std::optional<GitConflict> conflict;

    // "<group raw string>:<path>", e.g. "staged:src/app.c"; rows are selected and matched by it.
    QString id() const { return rawValue(group) + QLatin1Char(':') + path; }

    bool operator==(const GitChangedResource&) const = default;
};

} // namespace kestrova

// Lists of these grow by moving bytes: every member is a Qt value or an optional of one.
Q_DECLARE_TYPEINFO(kestrova::GitChangedResource, Q_RELOCATABLE_TYPE);
