#pragma once

#include "GitDomain/GitDiffLines.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrova {

// One hunk of a unified patch. Its body lines are held once, classified and numbered; the text git
// printed for a line is its marker columns followed by its content.
struct GitDiffHunk {
    QString id; // "<path>#<0-based index among the file's hunks>"
    QString header; // the "@@ ... @@" line
    GitDiffLines parsedLines; // the body lines, classified and numbered
    // The marker columns git printed before each line's content: the same number of units for every
    // line (one, or one per parent in a combined diff), a NUL where the line had none (a metadata
    // line, a context line whose leading space was lost). Empty when the hunk has no lines.
    QString markers;

    // The id of parsedLines[index]: "<hunk id>:<index>".
    QString lineID(qsizetype index) const { return id + QLatin1Char(':') + QString::number(index); }

    // Body line `index` as git printed it, markers included.
    QString line(qsizetype index) const;
    // Every body line as git printed it.
    QStringList lines() const;

    bool operator==(const GitDiffHunk&) const = default;
};

} // namespace kestrova

// Lists of these grow by moving bytes: every member is a Qt value or made of Qt values and a shared
// pointer, none pointing into itself.
Q_DECLARE_TYPEINFO(kestrova::GitDiffHunk, Q_RELOCATABLE_TYPE);
