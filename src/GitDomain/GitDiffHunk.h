#pragma once

#include "GitDomain/GitDiffLine.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrova {

// One hunk of a unified patch.
struct GitDiffHunk {
    QString id; // "<path>#<0-based index among the file's hunks>"
    QString header; // the "@@ ... @@" line
    QStringList lines; // body lines as git printed them, markers included
    QList<GitDiffLine> parsedLines; // the same lines, classified and numbered

    // The id of parsedLines[index]: "<hunk id>:<index>".
    QString lineID(qsizetype index) const { return id + QLatin1Char(':') + QString::number(index); }

    bool operator==(const GitDiffHunk&) const = default;
};

} // namespace kestrova

// Lists of these grow by moving bytes: every member is a Qt value or an optional of one.
Q_DECLARE_TYPEINFO(kestrova::GitDiffHunk, Q_RELOCATABLE_TYPE);
