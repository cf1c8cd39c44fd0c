#pragma once

#include "WorkspacePanelDomain/WorkspacePanelSearchResult.h"

#include <QList>
#include <QString>

namespace kestrova {

// A root whose search stopped with more left to look at: at the file limit, after reading `count`
// files, or at the result limit, after keeping `count` matches. The search panel ends its results
// with one notice per cut root.
struct WorkspacePanelSearchCut {
    enum class Kind { fileLimit, resultLimit };

    QString rootName;
    Kind kind = Kind::fileLimit;
    qint64 count = 0;

    // The notice shown below the results.
    QString text() const
    {
        return kind == Kind::fileLimit
            ? QStringLiteral("Searched the first %1 files of %2").arg(count).arg(rootName)
            : QStringLiteral("Showing the first %1 matches in %2").arg(count).arg(rootName);
    }

    bool operator==(const WorkspacePanelSearchCut&) const = default;
};

// A panel search's results, roots in order, and the roots it cut.
struct WorkspacePanelSearchOutcome {
    QList<WorkspacePanelSearchResult> results;
    QList<WorkspacePanelSearchCut> cuts;
};

} // namespace kestrova
