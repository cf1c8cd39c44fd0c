// The coordinator's diagnostics and its bottom-bar message.
#include "EditorUI/EditorCoordinator.h"

#include "EditorEngine/TextBufferWholeCharacters.h"

#include <QTimer>

#include <algorithm>

namespace kestrova {

namespace {

// Where a position of the text before an edit stands after it; none when the edit replaced text on
// both sides of it.
std::optional<EditorPosition> positionThroughEdit(const EditorPosition& position, const EditorRange& replaced,
                                                  const EditorPosition& insertedEnd)
{
    if (position < replaced.start || (position == replaced.start && replaced.start != replaced.end)) {
        return position;
    }
    if (position < replaced.end) {
        return std::nullopt;
    }
    if (position.line == replaced.end.line) {
        return EditorPosition(insertedEnd.line, insertedEnd.column + (position.column - replaced.end.column));
    }
    return EditorPosition(position.line + (insertedEnd.line - replaced.end.line), position.column);
}

} // namespace

void EditorCoordinator::rememberDiagnosticEdit(const EditorDocumentSessionChange& change)
{
    const TextBuffer& buffer = m_session.buffer();
    const EditorPosition insertedEnd =
        buffer.position(m_session.lastChangeLocation() + change.textChange.insertedText.size());
    if (!m_diagnosticEdits.isEmpty() && m_diagnosticEdits.constLast().afterVersion != change.beforeVersion) {
        // A version went by unseen: nothing older can be carried over it.
        m_diagnosticEdits.clear();
    }
    m_diagnosticEdits.append(DiagnosticEdit{change.afterVersion, change.textChange.range, insertedEnd,
                                            m_session.lastChangeLocation(), change.textChange.replacedText.size(),
                                            change.textChange.insertedText.size()});
    if (m_diagnosticEdits.size() > kRememberedDiagnosticEdits) {
        m_diagnosticEdits.removeFirst();
    }
}

void EditorCoordinator::setDiagnostics(const QList<EditorDecorationEngine::Diagnostic>& given,
                                       std::optional<qint64> version)
{
    QList<EditorDecorationEngine::Diagnostic> diagnostics = given;
    const qint64 current = m_session.version();
    if (version && *version < current) {
        // Computed for an older text: carried through every edit since, or not shown at all.
        const auto first = std::find_if(m_diagnosticEdits.cbegin(), m_diagnosticEdits.cend(),
                                        [&](const DiagnosticEdit& edit) { return edit.afterVersion == *version + 1; });
        if (first == m_diagnosticEdits.cend() || m_diagnosticEdits.constLast().afterVersion != current) {
            return;
        }
        QList<EditorDecorationEngine::Diagnostic> moved;
        moved.reserve(diagnostics.size());
        for (EditorDecorationEngine::Diagnostic diagnostic : std::as_const(diagnostics)) {
            bool kept = true;
            for (auto edit = first; edit != m_diagnosticEdits.cend() && kept; ++edit) {
                const auto start = positionThroughEdit(diagnostic.range.start, edit->replaced, edit->insertedEnd);
                const auto end = diagnostic.range.start == diagnostic.range.end
                    ? start
                    : positionThroughEdit(diagnostic.range.end, edit->replaced, edit->insertedEnd);
                kept = start && end;
                if (kept) {
                    diagnostic.range = EditorRange::unordered(*start, *end);
                }
            }
            if (kept) {
                moved.append(std::move(diagnostic));
            }
        }
        diagnostics = std::move(moved);
    }
    // A problem's place is drawn and shown like any other range into the text: one that splits a
    // character is not the text's, and is left out.
    const TextBuffer& text = m_session.buffer();
    diagnostics.removeIf([&text](const EditorDecorationEngine::Diagnostic& diagnostic) {
        return !wholeCharacterSelection(text, diagnostic.range).has_value();
    });
    QList<EditorDecoration> decorations = EditorDecorationEngine::diagnosticDecorations(diagnostics);
    if (decorations.isEmpty() && m_movingDiagnostics.isEmpty()) {
        return;
    }
    emit willChange();
    m_diagnosticDecorations = std::move(decorations);
    m_diagnosticDecorationsStale = false;
    m_movingDiagnostics.reset(m_diagnosticDecorations, m_session.buffer());
    ++m_diagnosticsRevision;
    ++m_renderRevision;
}

void EditorCoordinator::moveDiagnostics(const TextChange& change)
{
    m_movingDiagnostics.edit(m_session.lastChangeLocation(), change.replacedText, change.insertedText.size(),
                             m_session.buffer());
    m_diagnosticDecorationsStale = true;
}

const QList<EditorDecoration>& EditorCoordinator::diagnosticDecorations() const
{
    if (m_diagnosticDecorationsStale) {
        m_diagnosticDecorations = m_movingDiagnostics.decorations(m_session.buffer());
        m_diagnosticDecorationsStale = false;
    }
    return m_diagnosticDecorations;
}

QList<BasicEditorDiagnosticMark> EditorCoordinator::diagnosticMarksOnLines(qint64 first, qint64 last) const
{
    QList<BasicEditorDiagnosticMark> marks;
    const TextBuffer& buffer = m_session.buffer();
    marks.reserve(m_movingDiagnostics.sizeNearLines(first, last, buffer));
    m_movingDiagnostics.visitOnLines(first, last, buffer,
                                     [&](const EditorDecoration& decoration, qint64 start, qint64 end, qint64 line) {
                                         if (decoration.layer == EditorDecorationLayer::diagnostic) {
                                             marks.append(basicEditorDiagnosticMark(decoration, start, end, line, buffer));
                                         }
                                     });
    return marks;
}

std::optional<EditorCoordinator::LastEdit> EditorCoordinator::lastEditAfterVersion(qint64 version) const
{
    if (m_diagnosticEdits.isEmpty() || version + 1 != m_session.version()) {
        return std::nullopt;
    }
    const DiagnosticEdit& edit = m_diagnosticEdits.constLast();
    if (edit.afterVersion != m_session.version()) {
        return std::nullopt;
    }
    return LastEdit{edit.location, edit.removed, edit.inserted, edit.replaced.end.line,
                    edit.insertedEnd.line - edit.replaced.end.line};
}

std::optional<EditorCoordinator::LinesSinceVersion>
EditorCoordinator::linesSinceVersion(qint64 version, std::pair<qint64, qint64> window) const
{
    LinesSinceVersion since{window, std::nullopt};
    const qint64 current = m_session.version();
    if (version == current) {
        return since;
    }
    const auto first = std::find_if(m_diagnosticEdits.cbegin(), m_diagnosticEdits.cend(),
                                    [&](const DiagnosticEdit& edit) { return edit.afterVersion == version + 1; });
    if (version > current || first == m_diagnosticEdits.cend() || m_diagnosticEdits.constLast().afterVersion != current) {
        return std::nullopt;
    }
    for (auto edit = first; edit != m_diagnosticEdits.cend(); ++edit) {
        // Lines before the edit stay, those after it move by the lines it added; those it replaced
        // become its own, the first of a span where the span starts, the last where it ends.
        const qint64 start = edit->replaced.start.line;
        const qint64 end = edit->replaced.end.line;
        const qint64 insertedEnd = edit->insertedEnd.line;
        const auto moved = [&](qint64 line, bool spanEnd) {
            if (line < start) {
                return line;
            }
            if (line > end) {
                return line + (insertedEnd - end);
            }
            return spanEnd ? insertedEnd : start;
        };
        since.window = {moved(since.window.first, false), moved(since.window.second, true)};
        // The line before too: a mark ending where the edit starts may end there.
        std::pair<qint64, qint64> edited(std::max<qint64>(start - 1, 1), std::max(insertedEnd, start));
        if (since.edited) {
            edited = {std::min(edited.first, moved(since.edited->first, false)),
                      std::max(edited.second, moved(since.edited->second, true))};
        }
        since.edited = edited;
    }
    return since;
}

void EditorCoordinator::sendNavigationFeedback(const QString& text)
{
    if (m_navigationFeedbackHandler) {
        m_navigationFeedbackHandler(text);
    }
    if (m_navigationMessageTimer == nullptr) {
        m_navigationMessageTimer = new QTimer(this);
        m_navigationMessageTimer->setSingleShot(true);
        connect(m_navigationMessageTimer, &QTimer::timeout, this, &EditorCoordinator::clearNavigationMessage);
    }
    emit willChange();
    m_navigationMessage = text;
    m_navigationMessageTimer->start(kNavigationMessageDuration);
}

void EditorCoordinator::clearNavigationMessage()
{
    if (m_navigationMessageTimer != nullptr) {
        m_navigationMessageTimer->stop();
    }
    if (m_navigationMessage.isEmpty()) {
        return;
    }
    emit willChange();
    m_navigationMessage.clear();
}

} // namespace kestrova
