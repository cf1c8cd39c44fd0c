#pragma once

#include "EditorEngine/EditorDocumentChangeSource.h"
#include "EditorEngine/EditorDocumentSessionChange.h"
#include "EditorEngine/EditorTextReplacement.h"
#include "EditorEngine/EditorTransactionReducer.h"
#include "EditorEngine/EditorUndoManager.h"
#include "EditorEngine/TextBuffer.h"

#include "AppMessagingDomain/Timestamp.h"
#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorDomain/EditorEditOperation.h"
#include "EditorDomain/EditorMode.h"
#include "EditorDomain/EditorSelection.h"
#include "EditorDomain/EditorTextRange.h"
#include "EditorDomain/EditorTransaction.h"
#include "EditorDomain/TextEdit.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kestrova {

// The editing state of one open document: its descriptor, its text, a version that counts changes of
// the text, the selection (always within the text), the modal editing mode and the undo history.
//
// Every change of the text goes through one of the operations below. A change that leaves the text
// equal unit for unit is none (a change of Unicode normalisation alone is a change): no new version, no undo record, no change record (a selection passed
// along is still taken). Any other change raises the version by exactly 1, is recorded for undo with
// the kind its source maps to, and is described by the returned `EditorDocumentSessionChange`. Where
// no selection is given, the caret lands just after the inserted text.
//
// A plain value; its owner keeps it and calls one operation at a time. The text is implicitly shared
// between the buffer and the caller, and the undo history keeps only what each step changed, so the
// history costs memory in proportion to the edits, not to the document.
//
// The buffer object itself may be lent to an editor view (`sharedBuffer`), which edits it in place and
// hands each edit to `applyChange` at once: then a keystroke costs work in proportion to the edit, with
// no copy of the text anywhere. The session's own changes never write into a lent buffer; they put a
// new one in its place, which the view takes up when it is given the text again.
class EditorDocumentSession {
public:
    static constexpr double kDefaultGroupingInterval = 0.7;

    // A negative version starts at 0; the selection is clamped to the text.
    explicit EditorDocumentSession(EditorDocumentDescriptor document, QString text = QString(), qint64 version = 0,
                                   EditorSelection selection = EditorSelection(), EditorMode mode = EditorMode::insert,
                                   QList<EditorEditOperation> undoStack = {}, QList<EditorEditOperation> redoStack = {},
                                   double groupingInterval = kDefaultGroupingInterval);
    // A fresh session (version 0, the start selected, empty history) over a buffer already built, so
    // that the line index of a large text can be made on another thread before the session takes it.
    EditorDocumentSession(EditorDocumentDescriptor document, TextBuffer buffer);

    const EditorDocumentDescriptor& document() const { return m_document; }
    void setDocument(EditorDocumentDescriptor document) { m_document = std::move(document); }
    EditorDocumentSession(const EditorDocumentSession& other);
    EditorDocumentSession& operator=(const EditorDocumentSession& other);
    EditorDocumentSession(EditorDocumentSession&&) = default;
    EditorDocumentSession& operator=(EditorDocumentSession&&) = default;

    const TextBuffer& buffer() const { return *m_buffer; }
    const QString& text() const { return m_buffer->storage(); }
    // The buffer object, for the one editor view that edits it in place and reports every edit it
    // makes there through `applyChange` before anything else reads the session.
    const std::shared_ptr<TextBuffer>& sharedBuffer() const { return m_buffer; }
    qint64 version() const { return m_version; }
    // The revision of the text the session last took: behind its buffer's while an edit the view made
    // in the lent buffer has not been handed in yet.
    quint64 revision() const { return m_revision; }
    EditorSelection selection() const { return m_selection; }
    EditorMode mode() const { return m_mode; }
    const EditorUndoManager& undoManager() const { return m_undoManager; }
    const EditorTransactionReducer& reducer() const { return m_reducer; }
    // The offset where the last change reported starts, in the text before it (its start position
    // reaching into a line break says the same): what whoever follows the text by offsets moves by.
    qint64 lastChangeLocation() const { return m_lastChangeLocation; }
    bool canUndo() const { return m_undoManager.canUndo(); }
    bool canRedo() const { return m_undoManager.canRedo(); }

    // Sets the selection, clamped to the text.
    void select(EditorSelection selection);

    std::optional<EditorDocumentSessionChange> apply(const TextEdit& edit, std::optional<EditorSelection> selection,
                                                     const EditorDocumentChangeSource& source, Timestamp timestamp);

    // Replaces the units (location, length), both clamped to the text.
    std::optional<EditorDocumentSessionChange> replace(EditorTextRange range, const QString& replacement,
                                                       std::optional<EditorSelection> selection,
                                                       const EditorDocumentChangeSource& source, Timestamp timestamp);

    // Replaces the whole text. The change is recorded and reported as the one replacement between the
    // common prefix and suffix of the old and the new text; the session keeps `text` itself (shared,
    // not copied).
    std::optional<EditorDocumentSessionChange> applyText(const QString& text, std::optional<EditorSelection> selection,
                                                         const EditorDocumentChangeSource& source,
                                                         Timestamp timestamp);

    // Takes `buffer` as the new text, which its caller made by the `replacement` (as an editor view does
    // on every keystroke). When the replacement was made on this session's text (its revision, not an
    // equal text), nothing compares or indexes the whole text: the buffer, its line index included,
    // is kept as it stands, and the change is recorded and reported as that one replacement (trimmed
    // to the units that differ). `buffer` may be the session's own lent buffer, edited in place.
    // Otherwise, or when the description does not fit the two texts, it is `applyText` with the
    // buffer's text (for a lent buffer, against the text the description leads back to).
    std::optional<EditorDocumentSessionChange> applyChange(const TextBuffer& buffer,
                                                           const EditorTextReplacement& replacement,
                                                           std::optional<EditorSelection> selection,
                                                           const EditorDocumentChangeSource& source,
                                                           Timestamp timestamp);

    // Carries out the commands in order, each as its own step: `undo` and `redo` as below, any other
    // through the transaction reducer (the mode it sets is kept), recorded with the command as its
    // source. Commands that only move the selection or change the mode report no change. `register`
    // is what `pasteAfter` inserts; nothing writes it.
    QList<EditorDocumentSessionChange> apply(const EditorTransaction& transaction,
                                             const std::optional<QString>& pasteRegister, Timestamp timestamp);

    // Steps back (or forward) through the history. The change is silent: it raises the version and is
    // reported, but adds no undo record and keeps the redo stack. None when there is nothing to undo
    // (redo), or when the recorded text already equals the current one.
    std::optional<EditorDocumentSessionChange> undo(Timestamp timestamp);
    std::optional<EditorDocumentSessionChange> redo(Timestamp timestamp);

private:
    // The steps after the buffer holds the new text: version, selection, undo record, change record.
    // `insertionEnd` is the offset just after the inserted text.
    // `difference`: where the old and new texts differ by unit, when the caller has just found it.
    EditorDocumentSessionChange commit(const QString& oldText, TextEdit edit, TextChange textChange,
                                       qint64 insertionEnd, std::optional<EditorSelection> selection,
                                       const EditorDocumentChangeSource& source, Timestamp timestamp,
                                       std::optional<EditorUndoManager::Difference> difference = std::nullopt);
    EditorSelection clamped(EditorSelection selection) const;
    // Puts a new buffer in place of the current one (never writing into a lent one).
    void setBuffer(TextBuffer buffer);
    // The buffer to edit in place: a copy of its own first when the buffer is lent.
    TextBuffer& ownBuffer();
    // `applyText` from `oldBuffer`; with `bufferHoldsText` the session's (lent) buffer already holds
    // `text` and is kept.
    std::optional<EditorDocumentSessionChange> applyTextAfter(const TextBuffer& oldBuffer, const QString& text,
                                                              bool bufferHoldsText,
                                                              std::optional<EditorSelection> selection,
                                                              const EditorDocumentChangeSource& source,
                                                              Timestamp timestamp);

    EditorDocumentDescriptor m_document;
    std::shared_ptr<TextBuffer> m_buffer;
    // The revision of the text the session last took; a lent buffer may be ahead of it by the one edit
    // being handed in.
    quint64 m_revision = 0;
    qint64 m_version = 0;
    qint64 m_lastChangeLocation = 0;
    EditorSelection m_selection;
    EditorMode m_mode = EditorMode::insert;
    EditorUndoManager m_undoManager;
    EditorTransactionReducer m_reducer;
};

} // namespace kestrova
