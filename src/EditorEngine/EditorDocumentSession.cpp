/*
 * Holds one document's text buffer, version, selection, mode and undo history, and moves them
 * forward together when the text changes. Edits by position or offset pass through apply, and
 * whole new texts through applyText, which reduces them to a single difference; both end in
 * commit, which raises the version, settles the selection and records the undo step. applyChange
 * does that bookkeeping itself when the caller's description of a replacement fits, and otherwise
 * falls back to comparing texts where it can. Undo, redo and transaction commands that change the
 * text feed their result into applyText.
 */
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
    const qint64 candidate = buffer.lineStartOffset(start.line) + start.column - 1;
    if (candidate <= buffer.utf16Length() && buffer.position(candidate) == start) {
        return candidate;
    }
    return buffer.offset(start);
}

} // namespace

EditorDocumentSession::EditorDocumentSession(EditorDocumentDescriptor document, QString text, qint64 version,
                                             EditorSelection selection, EditorMode mode,
                                             QList<EditorEditOperation> undoStack,
                                             QList<EditorEditOperation> redoStack, double groupingInterval)
    : m_document(std::move(document))
    , m_buffer(std::make_shared<TextBuffer>(std::move(text)))
    , m_revision(m_buffer->revision())
    , m_version(qMax<qint64>(version, 0))
    , m_mode(mode)
    , m_undoManager(std::move(undoStack), std::move(redoStack), groupingInterval)
{
    m_selection = clamped(selection);
}

EditorDocumentSession::EditorDocumentSession(EditorDocumentDescriptor document, TextBuffer buffer)
    : m_document(std::move(document))
    , m_buffer(std::make_shared<TextBuffer>(std::move(buffer)))
    , m_revision(m_buffer->revision())
    , m_undoManager({}, {}, kDefaultGroupingInterval)
{
    m_selection = clamped(EditorSelection(0, 0));
}

// A copy takes a buffer object of its own (sharing the text until one of them changes).
EditorDocumentSession::EditorDocumentSession(const EditorDocumentSession& other)
    : m_document(other.m_document)
    , m_buffer(std::make_shared<TextBuffer>(*other.m_buffer))
    , m_revision(other.m_revision)
    , m_version(other.m_version)
    , m_selection(other.m_selection)
    , m_mode(other.m_mode)
    , m_undoManager(other.m_undoManager)
    , m_reducer(other.m_reducer)
{
}

EditorDocumentSession& EditorDocumentSession::operator=(const EditorDocumentSession& other)
{
    if (this != &other) {
        // The copy constructor makes a buffer of its own and the move hands it over. Copying the
        // members one by one would leave both sessions pointing at the same buffer object.
        EditorDocumentSession copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void EditorDocumentSession::setBuffer(TextBuffer buffer)
{
    m_buffer = std::make_shared<TextBuffer>(std::move(buffer));
    m_revision = m_buffer->revision();
}

TextBuffer& EditorDocumentSession::ownBuffer()
{
    // An edit in place would show through to the other holders of the buffer, so a shared one is
    // copied first. The returned reference is for immediate use, as a later setBuffer replaces the
    // object.
    if (m_buffer.use_count() > 1) {
        m_buffer = std::make_shared<TextBuffer>(*m_buffer);
    }
    return *m_buffer;
}

EditorSelection EditorDocumentSession::clamped(EditorSelection selection) const
{
    return EditorTransactionReducer::clamped(selection, m_buffer->utf16Length());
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
    // The old text and the start offset are taken before the edit, because edit.range is in the
    // coordinates of the text about to change.
    const QString oldText = m_buffer->storage();
    const qint64 start = editStartOffset(*m_buffer, edit.range.start);
    TextChange change = ownBuffer().apply(edit);
    m_revision = m_buffer->revision();
    // Replacing text by the same text counts as no change: the version and the undo history stay
    // as they are, while a given selection still applies.
    if (oldText == m_buffer->storage()) {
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
    const EditorRange positions(m_buffer->position(range.location),
                                m_buffer->position(range.location + qMax<qint64>(range.length, 0)));
    return apply(TextEdit(positions, replacement), selection, source, timestamp);
}

std::optional<EditorDocumentSessionChange> EditorDocumentSession::applyText(const QString& text,
                                                                            std::optional<EditorSelection> selection,
                                                                            const EditorDocumentChangeSource& source,
                                                                            Timestamp timestamp)
{
    // The extra pointer keeps the old buffer alive while applyTextAfter works from a reference to
    // it, since setBuffer lets go of the session's own pointer on the way.
    const std::shared_ptr<TextBuffer> old = m_buffer;
    return applyTextAfter(*old, text, false, selection, source, timestamp);
}

// Compares the text of oldBuffer with the new text and commits the difference. With
// bufferHoldsText the session's buffer already has the new text and just its revision is taken
// over; otherwise a new buffer is built from oldBuffer. Equal texts use up no version and record
// no undo step.
std::optional<EditorDocumentSessionChange> EditorDocumentSession::applyTextAfter(
    const TextBuffer& oldBuffer, const QString& text, bool bufferHoldsText, std::optional<EditorSelection> selection,
    const EditorDocumentChangeSource& source, Timestamp timestamp)
{
    const QString oldText = oldBuffer.storage();
    const std::optional<TextDiff> difference = TextDiffBuilder::diff(oldText, text);
    if (!difference) {
        if (bufferHoldsText) {
            m_revision = m_buffer->revision();
        }
        if (selection) {
            select(*selection);
        }
        return std::nullopt;
    }
    // The new buffer takes the caller's text as it stands (applying the difference to the old text gives
    // exactly these units), and the change is what applying the edit would have reported.
    TextEdit edit(oldBuffer.range(difference->range), difference->replacement);
    TextChange change(edit.range, oldText.sliced(difference->range.location, difference->range.length),
                      difference->replacement, oldText.size(), text.size());
    if (bufferHoldsText) {
        m_revision = m_buffer->revision();
    } else {
        setBuffer(oldBuffer.replacing(text, difference->range.location, difference->range.length,
                                      difference->replacement.size()));
    }
    const qint64 insertionEnd = difference->range.location + difference->replacement.size();
    // Counts the unchanged units before and after the difference. For an old text of 10 units with
    // 2 replaced at 3, that is 3 in front and 10 - 3 - 2 = 5 behind.
    const EditorUndoManager::Difference unitDifference{
        difference->range.location, oldText.size() - difference->range.location - difference->range.length};
    return commit(oldText, std::move(edit), std::move(change), insertionEnd, selection, source, timestamp,
                  unitDifference);
}

std::optional<EditorDocumentSessionChange> EditorDocumentSession::applyChange(
    const TextBuffer& buffer, const EditorTextReplacement& replacement, std::optional<EditorSelection> selection,
    const EditorDocumentChangeSource& source, Timestamp timestamp)
{
    // The same address means the session's own buffer was edited, so the text before the edit is
    // no longer in it; another buffer leaves the session's old text available for checking.
    const bool inPlace = &buffer == m_buffer.get();
    const QString& inserted = replacement.inserted;
    const QString& removed = replacement.removed;
    const qint64 location = replacement.replaced.location;
    const qint64 newSize = buffer.utf16Length();
    // The description must lead from a text of the given revision to this one: its pieces add up and
    // the inserted units stand where it says. Only the replaced units are read, never the whole text.
    const qint64 oldSize = newSize - inserted.size() + removed.size();
    // With a new size of 12, 3 units inserted and 1 removed, the old size comes to 10. The bounds
    // are tested before mid reads the units, so a location outside the text ends the check early.
    const bool consistent = location >= 0 && replacement.replaced.length == removed.size()
        && location + inserted.size() <= newSize && location + removed.size() <= oldSize
        && buffer.mid(location, inserted.size()) == inserted;
    // In place, the revision is the evidence that the edit was made on the text the session last
    // saw. For another buffer, the old size and the removed units are compared with the session's
    // text as well.
    const bool fits = consistent && replacement.beforeRevision == m_revision
        && (inPlace || (oldSize == m_buffer->utf16Length() && m_buffer->mid(location, removed.size()) == removed));
    if (!fits) {
        const QString& newText = buffer.storage();
        if (!inPlace) {
            return applyText(newText, selection, source, timestamp);
        }
        // The lent buffer holds an edit the session cannot place: the text it was made on is the one
        // the description leads back to, when it is consistent at all.
        if (!consistent) {
            qWarning("editor: an edit of the document's buffer came with a description that does not fit it");
            m_revision = m_buffer->revision();
            return std::nullopt;
        }
        // Reverting the replacement on the new text rebuilds the text before it, and the edit is
        // then recorded as the difference between the two.
        const TextBuffer before(EditorUndoManager::Replacement{location, removed, inserted}.revert(newText));
        return applyTextAfter(before, newText, true, selection, source, timestamp);
    }
    if (!inPlace) {
        setBuffer(buffer);
    }
    m_revision = m_buffer->revision();
    if (replacement.isEmpty()) {
        // The same units again: no change, and the session follows the caller's text on.
        if (selection) {
            select(*selection);
        }
        return std::nullopt;
    }
    const qint64 oldVersion = m_version;
    // Kept aside before m_selection changes, since both the undo step and the reported change
    // carry the old and the new selection.
    const EditorSelection oldSelection = m_selection;
    m_version = oldVersion + 1;
    m_lastChangeLocation = location;
    // Without a given selection the caret goes behind the inserted text: 3 units inserted at 4 put
    // it at 7.
    m_selection = selection ? clamped(*selection)
                            : EditorSelection(qBound<qint64>(0, location + inserted.size(), m_buffer->utf16Length()), 0);
    m_undoManager.recordReplacement(EditorUndoManager::Replacement{location, removed, inserted}, *m_buffer,
                                    oldSelection, m_selection, source.editKind(), timestamp);
    TextEdit edit(replacement.replacedPositions, inserted);
    TextChange change(edit.range, removed, inserted, oldSize, newSize);
    return EditorDocumentSessionChange(m_document, oldVersion, m_version, std::move(edit), std::move(change),
                                       oldSelection, m_selection, source);
}

// Expects the buffer to hold the new text already while m_selection is still the old one, so
// callers change the buffer first and leave the selection to this method. insertionEnd counts in
// the new text.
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
    m_lastChangeLocation = insertionEnd - textChange.insertedText.size();
    m_selection = selection ? clamped(*selection)
                            : EditorSelection(qBound<qint64>(0, insertionEnd, m_buffer->utf16Length()), 0);
    m_undoManager.record(EditorEditOperation(oldText, m_buffer->storage(), oldSelection, m_selection,
                                             source.editKind(), timestamp),
                         difference);
    // The history ends at the session's text, which then is held by the buffer alone.
    m_undoManager.followDocument(m_buffer->storage());
    return EditorDocumentSessionChange(m_document, oldVersion, m_version, std::move(edit), std::move(textChange),
                                       oldSelection, m_selection, source);
}

// The history gives the text to return to, and applyText brings the buffer there. The version
// therefore goes up by one when an undo changes the text, not back to an earlier number, and the
// silent source marks the change as one that is not a new step.
std::optional<EditorDocumentSessionChange> EditorDocumentSession::undo(Timestamp timestamp)
{
    const std::optional<EditorEditOperation> step = m_undoManager.undo(m_buffer->storage(), m_selection, timestamp);
    if (!step) {
        return std::nullopt;
    }
    return applyText(step->afterText, step->afterSelection, EditorDocumentChangeSource::silent(), timestamp);
}

std::optional<EditorDocumentSessionChange> EditorDocumentSession::redo(Timestamp timestamp)
{
    const std::optional<EditorEditOperation> step = m_undoManager.redo(m_buffer->storage(), m_selection, timestamp);
    if (!step) {
        return std::nullopt;
    }
    return applyText(step->afterText, step->afterSelection, EditorDocumentChangeSource::silent(), timestamp);
}

// Runs the commands in order, each on the text, selection and mode the one before it left behind.
// A command that changes no text adds nothing to the result, which can therefore be shorter than
// the transaction.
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
                m_reducer.reduce(command, EditorState(m_buffer->storage(), m_selection, m_mode), pasteRegister);
            // Taken over whether or not the text changes, so a command that just switches the mode
            // takes effect.
            m_mode = state.mode;
            // Equal data pointer and size mean the state still shares the buffer's string. A
            // string with equal units in other storage merely takes the longer way, where
            // applyText finds no difference.
            if (state.text.constData() == m_buffer->storage().constData()
                && state.text.size() == m_buffer->storage().size()) {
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
