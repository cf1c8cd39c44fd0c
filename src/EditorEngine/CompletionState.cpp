/*
 * Narrows a provider's items to those matching the typed query, keeps one of them selected, and
 * turns keys into moves, a pick or a close. A query passes through the filter into the session's
 * matches, and the selected index refers to those matches, so it has to be chosen again after each
 * filtering. Key names and events are first mapped to a completion key, and what maps to none
 * never reaches the session. The state forwards to its session while one is open and otherwise
 * answers with empty values.
 */
#include "EditorEngine/CompletionState.h"

#include "EditorDomain/EditorText.h"

namespace kestrova {

namespace {

// Lower-cased, then in canonical form, so that equivalent spellings share their prefixes.
QString comparable(const QString& text)
{
    return editor::canonicalText(text.toLower());
}

// The second argument must already have gone through comparable(), because only the candidate is
// converted here.
bool beginsWith(const QString& text, const QString& comparableQuery)
{
    return comparable(text).startsWith(comparableQuery);
}

bool matches(const CompletionItem& item, const QString& comparableQuery)
{
    return beginsWith(item.label, comparableQuery)
        || (item.filterText && beginsWith(*item.filterText, comparableQuery))
        || beginsWith(item.insertText, comparableQuery);
}

// Returns the first hit, so among items with duplicate ids the earlier one wins.
std::optional<qsizetype> indexOfID(const QList<CompletionItem>& items, const QString& id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (editor::textEqual(items[i].id, id)) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace

QList<CompletionItem> filterCompletionItems(const QList<CompletionItem>& items, const QString& query)
{
    if (query.isEmpty()) {
        return items;
    }
    const QString comparableQuery = comparable(query);
    QList<CompletionItem> kept;
    for (const CompletionItem& item : items) {
        if (matches(item, comparableQuery)) {
            kept.append(item);
        }
    }
    return kept;
}

std::optional<CompletionKey> completionKey(const QString& name)
{
    // Lower-casing once lets the comparisons below use one spelling: "ArrowUp" becomes "arrowup"
    // and gives up.
    const QString key = name.toLower();
    if (key == u"up"_qs || key == u"arrowup"_qs) {
        return CompletionKey::up;
    }
    if (key == u"down"_qs || key == u"arrowdown"_qs) {
        return CompletionKey::down;
    }
    if (key == u"return"_qs || key == u"enter"_qs) {
        return CompletionKey::enter;
    }
    if (key == u"tab"_qs) {
        return CompletionKey::tab;
    }
    if (key == u"escape"_qs || key == u"esc"_qs) {
        return CompletionKey::escape;
    }
    return std::nullopt;
}

std::optional<CompletionKey> completionKey(const EditorKeyEvent& event)
{
    // Enter or Tab with a modifier held therefore maps to nothing, and handleKey reports it as
    // ignored while the session stays open.
    if (!event.modifiers.isEmpty()) {
        return std::nullopt;
    }
    return completionKey(event.key);
}

CompletionSession::CompletionSession(QList<CompletionItem> items, EditorPosition anchor, QString query,
                                     std::optional<EditorRange> replacementRange,
                                     std::optional<qsizetype> selectedIndex)
    : anchor(anchor)
    , replacementRange(replacementRange)
    , query(std::move(query))
    , items(std::move(items))
{
    // The parameters hide the members of the same name and have been moved from by now, so this->
    // is needed to read the stored items and query.
    filteredItems = filterCompletionItems(this->items, this->query);
    if (!filteredItems.isEmpty()) {
        // With 3 matches, a requested index of 7 becomes 2 and -1 becomes 0. Without matches the
        // request is dropped and the member stays empty.
        this->selectedIndex = qBound<qsizetype>(0, selectedIndex.value_or(0), filteredItems.size() - 1);
    }
}

std::optional<CompletionItem> CompletionSession::selectedItem() const
{
    // The fields are public and can be changed from outside, so the index is checked against the
    // list before it is used.
    if (!selectedIndex || *selectedIndex < 0 || *selectedIndex >= filteredItems.size()) {
        return std::nullopt;
    }
    return filteredItems[*selectedIndex];
}

std::optional<CompletionAcceptance> CompletionSession::acceptance() const
{
    std::optional<CompletionItem> item = selectedItem();
    if (!item) {
        return std::nullopt;
    }
    // selectedItem() returned a copy, so moving out of it leaves the session's own list intact.
    return CompletionAcceptance(std::move(*item), query, anchor, replacementRange);
}

void CompletionSession::moveSelectionUp()
{
    const qsizetype count = filteredItems.size();
    if (count == 0) {
        selectedIndex.reset();
        return;
    }
    // A missing selection counts as index 0, so it wraps to the last match just as the first one
    // does. Adding count keeps the dividend from going negative: with 3 matches, (0 + 3 - 1) % 3 =
    // 2.
    const qsizetype current = qBound<qsizetype>(0, selectedIndex.value_or(0), count - 1);
    selectedIndex = (current + count - 1) % count;
}

void CompletionSession::moveSelectionDown()
{
    const qsizetype count = filteredItems.size();
    if (count == 0) {
        selectedIndex.reset();
        return;
    }
    // Here a missing selection counts as the last index, so that the step wraps to the first: with
    // 3 matches, (2 + 1) % 3 = 0.
    const qsizetype current = qBound<qsizetype>(0, selectedIndex.value_or(count - 1), count - 1);
    selectedIndex = (current + 1) % count;
}

void CompletionSession::updateQuery(const QString& query, std::optional<EditorRange> replacementRange)
{
    // Must be read before the matches are replaced, since the old index would point at some other
    // item in the new list.
    const std::optional<CompletionItem> previous = selectedItem();
    this->query = query;
    if (replacementRange) {
        this->replacementRange = replacementRange;
    }
    // Starts from all items rather than the previous matches, so deleting a typed character brings
    // items back.
    filteredItems = filterCompletionItems(items, this->query);
    std::optional<qsizetype> kept;
    if (previous) {
        // The item is looked up by id because its position can shift: one at index 4 of the old
        // matches may be at index 1 of the new.
        kept = indexOfID(filteredItems, previous->id);
    }
    if (kept) {
        selectedIndex = kept;
    } else if (!filteredItems.isEmpty()) {
        selectedIndex = 0;
    } else {
        selectedIndex.reset();
    }
}

QList<CompletionItem> CompletionState::items() const
{
    return session ? session->items : QList<CompletionItem>();
}

QList<CompletionItem> CompletionState::visibleItems() const
{
    return session ? session->filteredItems : QList<CompletionItem>();
}

std::optional<qsizetype> CompletionState::selectedIndex() const
{
    return session ? session->selectedIndex : std::nullopt;
}

std::optional<CompletionItem> CompletionState::selectedItem() const
{
    return session ? session->selectedItem() : std::nullopt;
}

void CompletionState::open(QList<CompletionItem> items, EditorPosition anchor, QString query,
                           std::optional<EditorRange> replacementRange)
{
    if (items.isEmpty()) {
        session.reset();
        return;
    }
    // The session is replaced as a whole, so no query, range or selection of an earlier list
    // carries over.
    session = CompletionSession(std::move(items), anchor, std::move(query), replacementRange);
}

void CompletionState::updateQuery(const QString& query, std::optional<EditorRange> replacementRange)
{
    if (session) {
        session->updateQuery(query, replacementRange);
    }
}

void CompletionState::moveSelectionUp()
{
    if (session) {
        session->moveSelectionUp();
    }
}

void CompletionState::moveSelectionDown()
{
    if (session) {
        session->moveSelectionDown();
    }
}

std::optional<CompletionAcceptance> CompletionState::accept()
{
    if (!session) {
        return std::nullopt;
    }
    // Built before the reset, because it reads the item, query, anchor and range from the session.
    std::optional<CompletionAcceptance> acceptance = session->acceptance();
    if (acceptance) {
        session.reset();
    }
    return acceptance;
}

CompletionKeyHandlingResult CompletionState::handleKey(CompletionKey key)
{
    if (!session) {
        return CompletionKeyHandlingResult::ignored();
    }
    if (session->filteredItems.isEmpty()) {
        // Nothing of the answer matches what was typed, so no list is shown: the key is the text's,
        // as it would be without an answer, and the hidden list goes.
        session.reset();
        return CompletionKeyHandlingResult::ignored();
    }
    // At least one item matches from here on, so a move always ends with a selection.
    switch (key) {
    case CompletionKey::up:
        session->moveSelectionUp();
        return CompletionKeyHandlingResult::moved();
    case CompletionKey::down:
        session->moveSelectionDown();
        return CompletionKeyHandlingResult::moved();
    case CompletionKey::enter:
    case CompletionKey::tab:
        // On success accept() has already closed the session. It gives nothing when the index is
        // absent or out of range, and the list is then closed without a pick.
        if (std::optional<CompletionAcceptance> acceptance = accept()) {
            return CompletionKeyHandlingResult::accepted(std::move(*acceptance));
        }
        session.reset();
        return CompletionKeyHandlingResult::closed();
    case CompletionKey::escape:
        break;
    }
    session.reset();
    return CompletionKeyHandlingResult::closed();
}

// A bare name carries no modifiers, so a caller that knows some are held has to use the event
// overload for them to count.
CompletionKeyHandlingResult CompletionState::handleKey(const QString& name)
{
    const std::optional<CompletionKey> key = completionKey(name);
    return key ? handleKey(*key) : CompletionKeyHandlingResult::ignored();
}

CompletionKeyHandlingResult CompletionState::handleKey(const EditorKeyEvent& event)
{
    const std::optional<CompletionKey> key = completionKey(event);
    return key ? handleKey(*key) : CompletionKeyHandlingResult::ignored();
}

} // namespace kestrova
