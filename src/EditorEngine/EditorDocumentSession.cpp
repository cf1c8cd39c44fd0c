#include "EditorEngine/EditorDocumentSession.h"

#include "EditorEngine/TextDiff.h"

#include "EditorDomain/CanonicalText.h"

#include <utility>

namespace kestrova {

namespace {

// The offset at which TextBuffer::apply puts the start of an edit: the offset of the position, except
// that a column past the end of a line's content that position() gives for an offset inside the
// line's break leads back to that offset (as it does when applying).
qint64 editStartOffset(const TextBuffer& buffer, const EditorPosition& position)
{
    const EditorPosition start(qBound<qint64>(1, position.line, buffer.lineCount()), position.column);
    const qint64 candidate = buffer.lineStartOffsets()[start.line - 1] + start.column - 1;
    if (candidate <= buffer.utf16Length() && buffer.position(candidate) == start) {
        return candidate;
    }
    return buffer.offset(start);
}

// Whether two strings are one and the same shared text.
bool sameStorage(const QString& left, const QString& right)
{
    return left.size() == right.size() && left.constData() == right.constData();
}

} // namespace

EditorDocumentSession::EditorDocumentSession(EditorDocumentDescriptor document, QString text, qint64 version,
                                             EditorSelection selection, EditorMode mode,
                                             QList<EditorEditOperation> undoStack,
                                             QList<EditorEditOperation> redoStack, double groupingInterval)
    : m_document(std::move(document))
    , m_buffer(std::move(text))
    , m_version(qMax<qint64>(version, 0))
    , m_mode(mode)
    , m_undoManager(std::move(undoStack), std::move(redoStack), groupingInterval)
{
    m_selection = clamped(selection);
}

EditorSelection EditorDocumentSession::clamped(EditorSelection selection) const
{
    return EditorTransactionReducer::clamped(selection, m_buffer.utf16Length());
}

void EditorDocumentSession::select(EditorSelection selection)
{
    m_selection = clamped(selection);
}

std::optional<EditorDocumentSessionChange> EditorDocumentSession::apply(const TextEdit& edit,
                                                                        std::optional<EditorSelection> selection,
                                                                        const EditorDocumentChangeSource& source,
                                                                        Timestamp timestamp)
{
    const QString oldText = m_buffer.storage();
    const qint64 start = editStartOffset(m_buffer, edit.range.start);
    TextChange change = m_buffer.apply(edit);
    if (oldText == m_buffer.storage()) {
        select(selection.value_or(m_selection));
        return std::nullopt;
    }
    return commit(oldText, edit, std::move(change), start + edit.replacement.size(), selection, source, timestamp);
}

std::optional<EditorDocumentSessionChange> EditorDocumentSession::replace(EditorTextRange range,
                                                                          const QString& replacement,
                                                                          std::optional<EditorSelection> selection,
                                                                          const EditorDocumentChangeSource& source,
                                                                          Timestamp timestamp)
{
    const EditorRange positions(m_buffer.position(range.location),
                                m_buffer.position(range.location + qMax<qint64>(range.length, 0)));
    return apply(TextEdit(positions, replacement), selection, source, timestamp);
}

std::optional<EditorDocumentSessionChange> EditorDocumentSession::applyText(const QString& text,
                                                                            std::optional<EditorSelection> selection,
                                                                            const EditorDocumentChangeSource& source,
                                                                            Timestamp timestamp)
{
    const std::optional<TextDiff> difference = TextDiffBuilder::diff(m_buffer.storage(), text);
    if (!difference) {
        if (selection) {
            select(*selection);
        }
        return std::nullopt;
    }
    // The new buffer takes the caller's text as it stands (applying the difference to the old text gives
    // exactly these units), and the change is what applying the edit would have reported.
    const QString oldText = m_buffer.storage();
    TextEdit edit(m_buffer.range(difference->range), difference->replacement);
    TextChange change(edit.range, oldText.sliced(difference->range.location, difference->range.length),
                      difference->replacement, oldText.size(), text.size());
    m_buffer = m_buffer.replacing(text, difference->range.location, difference->range.length,
                                  difference->replacement.size());
    const qint64 insertionEnd = difference->range.location + difference->replacement.size();
    const EditorUndoManager::Difference unitDifference{
        difference->range.location, oldText.size() - difference->range.location - difference->range.length};
    return commit(oldText, std::move(edit), std::move(change), insertionEnd, selection, source, timestamp,
                  unitDifference);
}

std::optional<EditorDocumentSessionChange> EditorDocumentSession::applyChange(
    const TextBuffer& buffer, const EditorTextReplacement& replacement, std::optional<EditorSelection> selection,
    const EditorDocumentChangeSource& source, Timestamp timestamp)
{
    const QString& oldText = m_buffer.storage();
    const QString& newText = buffer.storage();
    const QString& inserted = replacement.inserted;
    const qint64 location = replacement.replaced.location;
    const qint64 removed = replacement.replaced.length;
    const bool fits = sameStorage(replacement.before, oldText) && location >= 0 && removed >= 0 && location + removed <= oldText.size()
        && newText.size() == oldText.size() - removed + inserted.size()
        && QStringView(newText).sliced(location, inserted.size()) == QStringView(inserted);
    if (!fits) {
        return applyText(newText, selection, source, timestamp);
    }
    // Trimmed to the units that really differ, as comparing the whole texts would give: the change
    // record, the undo step and the language server all see the same replacement either way.
    const QStringView removedUnits = QStringView(oldText).sliced(location, removed);
    const QStringView insertedUnits(inserted);
    qsizetype prefix = editor::commonPrefixLength(removedUnits, insertedUnits);
    if (prefix == removedUnits.size() && prefix == insertedUnits.size()) {
        // The same units again: the caller's string is kept, so that its next edit starts from ours.
        m_buffer = buffer;
        if (selection) {
            select(*selection);
        }
        return std::nullopt;
    }
    if (prefix > 0 && QChar::isHighSurrogate(removedUnits[prefix - 1].unicode())) {
        --prefix;
    }
    qsizetype suffix = editor::commonSuffixLength(removedUnits, insertedUnits, prefix);
    if (suffix > 0 && QChar::isLowSurrogate(removedUnits[removedUnits.size() - suffix].unicode())) {
        --suffix;
    }
    qint64 start = location + prefix;
    qint64 length = removed - prefix - suffix;
    QString units = insertedUnits.sliced(prefix, insertedUnits.size() - prefix - suffix).toString();
    // Never between the two halves of a surrogate pair: the replacement takes the whole pair.
    if (start > 0 && QChar::isHighSurrogate(oldText[start - 1].unicode())) {
        units.prepend(oldText[start - 1]);
        --start;
        ++length;
    }
    if (start + length < oldText.size() && QChar::isLowSurrogate(oldText[start + length].unicode())) {
        units.append(oldText[start + length]);
        ++length;
    }
    const QString before = oldText;
    TextEdit edit(m_buffer.range(EditorTextRange{start, length}), units);
    TextChange change(edit.range, before.sliced(start, length), units, before.size(), newText.size());
    m_buffer = buffer;
    const EditorUndoManager::Difference unitDifference{start, before.size() - start - length};
    return commit(before, std::move(edit), std::move(change), start + units.size(), selection, source, timestamp,
                  unitDifference);
}

EditorDocumentSessionChange EditorDocumentSession::commit(const QString& oldText, TextEdit edit,
                                                          TextChange textChange, qint64 insertionEnd,
                                                          std::optional<EditorSelection> selection,
                                                          const EditorDocumentChangeSource& source,
                                                          Timestamp timestamp,
                                                          std::optional<EditorUndoManager::Difference> difference)
{
    const qint64 oldVersion = m_version;
    const EditorSelection oldSelection = m_selection;
    m_version = oldVersion + 1;
    m_selection = selection ? clamped(*selection)
                            : EditorSelection(qBound<qint64>(0, insertionEnd, m_buffer.utf16Length()), 0);
    m_undoManager.record(EditorEditOperation(oldText, m_buffer.storage(), oldSelection, m_selection,
                                             source.editKind(), timestamp),
                         difference);
    return EditorDocumentSessionChange(m_document, oldVersion, m_version, std::move(edit), std::move(textChange),
                                       oldSelection, m_selection, source);
}

std::optional<EditorDocumentSessionChange> EditorDocumentSession::undo(Timestamp timestamp)
{
    const std::optional<EditorEditOperation> step = m_undoManager.undo(m_buffer.storage(), m_selection, timestamp);
    if (!step) {
        return std::nullopt;
    }
    return applyText(step->afterText, step->afterSelection, EditorDocumentChangeSource::silent(), timestamp);
}

std::optional<EditorDocumentSessionChange> EditorDocumentSession::redo(Timestamp timestamp)
{
    const std::optional<EditorEditOperation> step = m_undoManager.redo(m_buffer.storage(), m_selection, timestamp);
    if (!step) {
        return std::nullopt;
    }
    return applyText(step->afterText, step->afterSelection, EditorDocumentChangeSource::silent(), timestamp);
}

QList<EditorDocumentSessionChange> EditorDocumentSession::apply(const EditorTransaction& transaction,
                                                                const std::optional<QString>& pasteRegister,
                                                                Timestamp timestamp)
{
    QList<EditorDocumentSessionChange> changes;
    for (const EditorCommand& command : transaction.commands) {
        std::optional<EditorDocumentSessionChange> change;
        if (command.is<EditorCommand::Undo>()) {
            change = undo(timestamp);
        } else if (command.is<EditorCommand::Redo>()) {
            change = redo(timestamp);
        } else {
            const EditorState state =
                m_reducer.reduce(command, EditorState(m_buffer.storage(), m_selection, m_mode), pasteRegister);
            m_mode = state.mode;
            if (sameStorage(state.text, m_buffer.storage())) {
                // A command that left the text alone: no need to compare it.
                select(state.selection);
            } else {
                change = applyText(state.text, state.selection, EditorDocumentChangeSource::command(command),
                                   timestamp);
                if (!change) {
                    select(state.selection);
                }
            }
        }
        if (change) {
            changes.append(std::move(*change));
        }
    }
    return changes;
}

} // namespace kestrova
