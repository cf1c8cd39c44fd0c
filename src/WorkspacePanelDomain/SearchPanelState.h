#pragma once

#include "WorkspacePanelDomain/WorkspacePanelSearchCut.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchQuery.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchResult.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// What the search tab shows: the query, the results of the last search in the order they came, and
// the highlighted result's id (not checked against the results). `cuts` names the roots that search
// stopped short in; they are shown after the results and are no results themselves.
struct SearchPanelState {
    WorkspacePanelSearchQuery query;
    QList<WorkspacePanelSearchResult> results;
    std::optional<QString> selectedResultID;
    QList<WorkspacePanelSearchCut> cuts;

    bool operator==(const SearchPanelState&) const = default;
};

} // namespace kestrova
