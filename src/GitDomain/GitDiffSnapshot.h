/*
 * Holds a diff's files as a list, whose order counts in equality.
 */
#pragma once

#include "GitDomain/GitDiffFile.h"

#include <QList>

namespace kestrova {

struct GitDiffSnapshot {
    QList<GitDiffFile> files;

    bool operator==(const GitDiffSnapshot&) const = default;
};

} // namespace kestrova
