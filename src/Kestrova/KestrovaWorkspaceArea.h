#pragma once

#include "NavigationHistoryDomain/NavigationHistorySnapshot.h"
#include "TerminalDomain/TerminalLayoutState.h"

#include <QString>
#include <QUrl>
#include <QUuid>

namespace kestrova {

// One tab of the window's left panel: a named working context with its own root folder, terminal
// panes and back/forward history. A plain value; the store owns the list.
struct KestrovaWorkspaceArea {
    QUuid id;
    QString title;
    // Always standardised: the folder the area was made in, a terminal's folder when one opens in
    // the idle area, and the folder of its last pane once that pane is closed.
    QUrl rootURL;
    TerminalLayoutState terminalLayout;
    NavigationHistorySnapshot navigationSnapshot;
    bool isEditorAreaVisible = false;

    // The title a new area gets when `existingAreaCount` areas exist: eight names in turn.
    static QString titleForNewArea(qsizetype existingAreaCount);

    bool operator==(const KestrovaWorkspaceArea&) const = default;
};

} // namespace kestrova
