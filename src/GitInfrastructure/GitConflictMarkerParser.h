#pragma once

#include "GitDomain/GitConflictMarkerBlock.h"

#include <QList>
#include <QStringView>

namespace kestrova {

// Finds "<<<<<<<" / "=======" / ">>>>>>>" blocks in a file's text. Lines end at LF, CR LF or CR and
// are numbered from 1. A block missing one of its markers is not reported.
class GitConflictMarkerParser {
public:
    static QList<GitConflictMarkerBlock> parse(QStringView text);
    // The three markers all occur somewhere in the text.
    static bool containsMarkers(QStringView text);
};

} // namespace kestrova
