// The one gate every language-server answer passes before it touches the editor: it is used only
// while the user is still where they asked, whether the request went out at once or waited for the
// server to start.
#include "EditorUI/EditorCoordinator.h"

#include "EditorEngine/CompletionInsertion.h"

namespace kestrova {

namespace {

const QString kEscapedWhileAsking = QStringLiteral("Escape was pressed before the answer came: nothing opened");
const QString kTextChangedWhileAsking = QStringLiteral("The text changed before the answer came: ask again");
const QString kCaretMovedWhileAsking = QStringLiteral("The caret moved before the answer came: ask again");
const QString kKeysLeftWhileAsking = QStringLiteral("The keys moved elsewhere before the answer came: nothing opened");
const QString kSearchEscaped = QStringLiteral("Search cancelled: Escape was pressed before the answer came");

} // namespace

EditorCoordinator::AskedPlace EditorCoordinator::askedPlaceNow() const
{
    return AskedPlace{m_session.buffer(), m_session.version(), m_session.selection(), m_escapes, m_keysLeft};
}

std::optional<QString> EditorCoordinator::whyLeftSince(const AskedPlace& asked) const
{
    if (m_escapes != asked.escapes) {
        return kEscapedWhileAsking;
    }
    if (m_session.version() != asked.version) {
        return kTextChangedWhileAsking;
    }
    if (m_session.selection() != asked.selection) {
        return kCaretMovedWhileAsking;
    }
    return std::nullopt;
}

std::optional<QString> EditorCoordinator::whyNoJumpSince(const AskedPlace& asked) const
{
    if (std::optional<QString> left = whyLeftSince(asked)) {
        return left;
    }
    if (m_keysLeft != asked.keysLeft) {
        return kKeysLeftWhileAsking;
    }
    return std::nullopt;
}

std::optional<CompletionReplacementContext> EditorCoordinator::completionContextNow(const AskedPlace& asked,
                                                                                    qint64 anchor) const
{
    if (m_escapes != asked.escapes) {
        return std::nullopt;
    }
    // Offsets alone cannot say where the user is: typing on the line above moves the text under an
    // unchanged caret offset. The edits made since the request say it.
    const std::optional<QList<EditorEditLog::Edit>> edits = m_editLog.since(asked.version, m_session.version());
    if (!edits) {
        return std::nullopt;
    }
    const qint64 line = asked.buffer.lineNumber(anchor);
    qint64 lineEnd = asked.buffer.lineStartOffset(line) + asked.buffer.lineContentLength(line);
    for (const EditorEditLog::Edit& edit : *edits) {
        // Only edits after the anchor within its own line leave the asked place where it was.
        if (edit.crossesLines || edit.location < anchor || edit.location + edit.removedLength > lineEnd) {
            return std::nullopt;
        }
        lineEnd += edit.insertedLength - edit.removedLength;
    }
    const TextBuffer& now = m_session.buffer();
    const EditorSelection selection = m_session.selection();
    if (edits->isEmpty() && selection == asked.selection) {
        return CompletionInsertion::replacementContext(now, anchor);
    }
    if (selection.length != 0 || selection.location < anchor || selection.location > lineEnd) {
        return std::nullopt;
    }
    // Typed on into the same word: what lies between the anchor and the caret is part of the query.
    const CompletionReplacementContext atCaret = CompletionInsertion::replacementContext(now, selection.location);
    const CompletionReplacementContext atAnchor = CompletionInsertion::replacementContext(now, anchor);
    if (atCaret.queryRange.start != atAnchor.queryRange.start) {
        return std::nullopt;
    }
    return atCaret;
}

void EditorCoordinator::stopRequests()
{
    // Counted, so that every answer on its way or request parked finds the user gone when it comes.
    ++m_escapes;
    cancelAutomaticCompletion();
    m_pendingCompletionRequest.reset();
    ++m_completionRequestGeneration;
    cancelCompletionProviderTask();
    if (m_referencesState.isLoading) {
        abandonReferencesSearch(kSearchEscaped);
    }
}

void EditorCoordinator::abandonReferencesSearch(const QString& why)
{
    // Whatever answer was on its way, or request parked, is dropped by its generation; the panel
    // says why it will not come instead of waiting on.
    ++m_referenceRequestGeneration;
    cancelReferenceTasks();
    m_pendingReferenceRequest.reset();
    if (m_referencesState.isLoading) {
        EditorReferencesState ended = m_referencesState;
        ended.failLoading(ended.title, why);
        setReferencesState(std::move(ended));
    }
}

} // namespace kestrova
