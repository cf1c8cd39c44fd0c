#pragma once

#include "EditorDomain/EditorGroup.h"
#include "EditorDomain/EditorGroupCommand.h"

#include <QList>
#include <QUuid>

#include <optional>

namespace kestrova {

// The operations on one editor group, each taking the group in place. No state of its own; ids that
// name no tab change nothing. Searches take the first match in display order.
class EditorGroupService {
public:
    // Runs the command's operation. Answers the selected tab for `open`, the removed tab for `close`,
    // none otherwise; `moveToGroup` needs two groups and changes nothing here.
    std::optional<EditorTab> apply(const EditorGroupCommand& command, EditorGroup& group) const;

    // Selects the first tab already showing the tab's document, unchanged, or else appends the tab at
    // the end and selects it. Answers the tab now selected.
    EditorTab open(const EditorTab& tab, EditorGroup& group) const;
    // None clears the selection. An id no tab has changes nothing. Otherwise the id becomes active and
    // heads the recent-selection list; that list is pruned to ids of existing tabs either way.
    void select(const std::optional<QUuid>& tabID, EditorGroup& group) const;
    // Removes the first tab with the id and answers it. When it was the selected tab, the next
    // selection is the most recently selected remaining tab, else the tab that took its place, else
    // the new last tab.
    std::optional<EditorTab> close(const QUuid& tabID, EditorGroup& group) const;
    // Moves the tab so that it ends at `to`, clamped into the list. Selection untouched.
    void move(const QUuid& tabID, qsizetype to, EditorGroup& group) const;
    // Keeps only the tab(s) with the id, selects it, and answers the removed tabs in order.
    QList<EditorTab> closeOthers(const QUuid& tabID, EditorGroup& group) const;
    // Removes the tabs after the anchor and answers them in order; selects the anchor when the
    // selected tab went or nothing was selected.
    QList<EditorTab> closeToRight(const QUuid& tabID, EditorGroup& group) const;
};

namespace EditorTabDragModel {

// The index a tab dragged from `origin` by `translation` points lands on, in a strip of `count` tabs
// `tabWidth` wide (at least 1). Steps round half away from zero. A translation or width that is not
// finite, or a step count too large to count, leaves the tab at its origin (clamped into the strip).
qsizetype dropIndex(qsizetype origin, qsizetype count, double translation, double tabWidth);

} // namespace EditorTabDragModel

} // namespace kestrova
