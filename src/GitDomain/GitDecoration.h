/*
 * Plain value pairing a badge text with a change status and a flag, compared member by member.
 */
#pragma once

#include "GitDomain/GitChangeStatus.h"

#include <QString>

namespace kestrova {

// A file's source-control decoration.
struct GitDecoration {
    QString badge;
    GitChangeStatus status = GitChangeStatus::modified;
    bool containsChanges = false;

    bool operator==(const GitDecoration&) const = default;
};

} // namespace kestrova
