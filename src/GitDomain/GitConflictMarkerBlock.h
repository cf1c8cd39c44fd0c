#pragma once

#include <QString>
#include <QStringList>

namespace kestrova {

// One block of conflict markers in a file's text. Lines are numbered from 1.
struct GitConflictMarkerBlock {
    QString id;
    QStringList current; // between the "<<<<<<<" and "=======" lines
    QStringList incoming; // between the "=======" and ">>>>>>>" lines
    qint64 startLine = 0; // the "<<<<<<<" line
    qint64 endLine = 0; // the ">>>>>>>" line

    bool operator==(const GitConflictMarkerBlock&) const = default;
};

} // namespace kestrova
