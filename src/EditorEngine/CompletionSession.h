#pragma once

#include "EditorEngine/CompletionAcceptance.h"
#include "EditorEngine/CompletionItem.h"

#include "EditorDomain/EditorPosition.h"
#include "EditorDomain/EditorRange.h"

#include <QList>
#include <QString>

#include <optional>

namespace kestrova {

// The items of `items` that match `query`, in their order. An empty query keeps them all; otherwise
// an item matches when its label, else its filter text, else its insert text begins with the query,
// both lower-cased (full Unicode lower-casing) and compared as Unicode text. No substring or fuzzy
// matching, no ranking. The query is prepared once and each candidate lower-cased once, so a
// keystroke costs one pass over the items' texts.
QList<CompletionItem> filterCompletionItems(const QList<CompletionItem>& items, const QString& query);

// One open completion list: the provider's items, the query typed since the list opened, the items
// that match it and the selected one. Operations keep `selectedIndex` absent when nothing matches and
// within the matching items otherwise.
struct CompletionSession {
    // The caret at which the list opened.
    EditorPosition anchor;
    // The range acceptance replaces when the item has no edit of its own; none: the identifier
    // around the caret.
    std::optional<EditorRange> replacementRange;
    QString query;
    QList<CompletionItem> items;
    QList<CompletionItem> filteredItems;
    // An index into `filteredItems`.
    std::optional<qsizetype> selectedIndex;

    CompletionSession() = default;
    // Filters the items by the query and selects `selectedIndex` (clamped to the matches; the first
    // when none is given), or nothing when no item matches.
    CompletionSession(QList<CompletionItem> items, EditorPosition anchor, QString query,
                      std::optional<EditorRange> replacementRange,
                      std::optional<qsizetype> selectedIndex = std::nullopt);

    // None when nothing is selected.
    std::optional<CompletionItem> selectedItem() const;
    // The selected item with the session's query, anchor and range; none when nothing is selected.
    std::optional<CompletionAcceptance> acceptance() const;

    // Up from the first match (or with nothing selected) selects the last; down from the last (or
    // with nothing selected) the first.
    void moveSelectionUp();
    void moveSelectionDown();

    // Filters all items again by the new query (keeping the range when none is given). The selected
    // item stays selected while it still matches; otherwise the first match is selected. The session
    // stays open when nothing matches.
    void updateQuery(const QString& query, std::optional<EditorRange> replacementRange = std::nullopt);

    bool operator==(const CompletionSession& other) const
    {
        return anchor == other.anchor && replacementRange == other.replacementRange
            && editor::textEqual(query, other.query) && items == other.items && filteredItems == other.filteredItems
            && selectedIndex == other.selectedIndex;
    }
};

} // namespace kestrova
