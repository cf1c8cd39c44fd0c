#pragma once

#include "WorkspacePanelDomain/WorkspacePanelSearchQuery.h"
#include "WorkspacePanelDomain/WorkspacePanelSearchResult.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// What the search tab shows: the query, the results of the last search in the order they came, and
// the highlighted result's id (not checked against the results).
struct SearchPanelState {
    WorkspacePanelSearchQuery query;
    QList<WorkspacePanelSearchResult> results;
    std::optional<QString> selectedResultID;

    bool operator==(const SearchPanelState&) const = default;
};

} // namespace kestrova
