#pragma once

#include "EditorEngine/CompletionAcceptance.h"
#include "EditorEngine/CompletionKey.h"
#include "EditorEngine/CompletionSession.h"

#include "EditorDomain/EditorKeyEvent.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace kestrova {

// What a key did to the completion list: picked an item (the list is closed), was not for the list
// (nothing changed), moved the selection (or cleared it when nothing matches), or closed the list
// without a pick. Equal when the same case, with equal acceptances for `accepted`.
class CompletionKeyHandlingResult {
public:
    enum class Kind { accepted, ignored, moved, closed };

    static CompletionKeyHandlingResult accepted(CompletionAcceptance acceptance)
    {
        return CompletionKeyHandlingResult(Kind::accepted, std::move(acceptance));
    }
    static CompletionKeyHandlingResult ignored() { return CompletionKeyHandlingResult(Kind::ignored); }
    static CompletionKeyHandlingResult moved() { return CompletionKeyHandlingResult(Kind::moved); }
    static CompletionKeyHandlingResult closed() { return CompletionKeyHandlingResult(Kind::closed); }

    Kind kind() const { return m_kind; }
    // Present exactly for `accepted`.
    const std::optional<CompletionAcceptance>& acceptance() const { return m_acceptance; }

    bool operator==(const CompletionKeyHandlingResult&) const = default;

private:
    explicit CompletionKeyHandlingResult(Kind kind, std::optional<CompletionAcceptance> acceptance = std::nullopt)
        : m_kind(kind)
        , m_acceptance(std::move(acceptance))
    {
    }

    Kind m_kind;
    std::optional<CompletionAcceptance> m_acceptance;
};

// A document's completion list: one open session, or none. A new state has none.
struct CompletionState {
    std::optional<CompletionSession> session;

    bool isActive() const { return session.has_value(); }
    // The provider's items, and the ones the list shows; empty without a session.
    QList<CompletionItem> items() const;
    QList<CompletionItem> visibleItems() const;
    std::optional<qsizetype> selectedIndex() const;
    std::optional<CompletionItem> selectedItem() const;

    // Replaces any open session. An empty item list leaves no session; otherwise the first matching
    // item is selected (nothing when none matches, with the session open all the same).
    void open(QList<CompletionItem> items, EditorPosition anchor, QString query,
              std::optional<EditorRange> replacementRange = std::nullopt);
    void close() { session.reset(); }
    // The session's operations; nothing without a session.
    void updateQuery(const QString& query, std::optional<EditorRange> replacementRange = std::nullopt);
    void moveSelectionUp();
    void moveSelectionDown();
    // The selected item's acceptance, closing the session; none, and nothing changed, without one.
    std::optional<CompletionAcceptance> accept();

    // Without a session every key is ignored. Up and down move the selection; enter and tab accept
    // the selected item, or close the list when nothing is selected; escape closes it.
    CompletionKeyHandlingResult handleKey(CompletionKey key);
    // A name or event that is no completion key is ignored.
    CompletionKeyHandlingResult handleKey(const QString& name);
    CompletionKeyHandlingResult handleKey(const EditorKeyEvent& event);

    bool operator==(const CompletionState&) const = default;
};

} // namespace kestrova
