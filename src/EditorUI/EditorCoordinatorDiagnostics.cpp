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

// True when `position` names a place the text holds: a line of it and a column up to the line's end,
// or the end of a text whose last line is ended by a line break (the line after it, column 1).
bool isPlaceInText(const TextBuffer& text, const EditorPosition& position)
{
    const qint64 lines = text.lineCount();
    if (position.line == lines + 1) {
        const qint64 length = text.utf16Length();
        return position.column == 1 && length > 0 && (text.at(length - 1) == u'\n' || text.at(length - 1) == u'\r');
    }
    return position.line <= lines && position.column <= text.lineContentLength(position.line) + 1;
}

// A diagnostic as it stands in the text: the offsets of its ends, its severity and its message.
struct PlacedDiagnostic {
    qint64 start = 0;
    qint64 end = 0;
    int severity = -1;
    QString message;
};

bool placedBefore(const PlacedDiagnostic& a, const PlacedDiagnostic& b)
{
    if (a.start != b.start) {
        return a.start < b.start;
    }
    if (a.end != b.end) {
        return a.end < b.end;
    }
    if (a.severity != b.severity) {
        return a.severity < b.severity;
    }
    return a.message < b.message;
}

bool samePlaced(const PlacedDiagnostic& a, const PlacedDiagnostic& b)
{
    return a.start == b.start && a.end == b.end && a.severity == b.severity && a.message == b.message;
}

// Spans of lines in ascending order, those that overlap or touch made one.
QList<std::pair<qint64, qint64>> mergedLineSpans(QList<std::pair<qint64, qint64>> spans)
{
    std::sort(spans.begin(), spans.end());
    QList<std::pair<qint64, qint64>> merged;
    for (const auto& span : std::as_const(spans)) {
        if (!merged.isEmpty() && span.first <= merged.last().second + 1) {
            merged.last().second = std::max(merged.last().second, span.second);
        } else {
            merged.append(span);
        }
    }
    return merged;
}

// The lines of `text` where `shown` and `given` differ: the lines of every diagnostic one of them
// holds and the other does not (a diagnostic listed twice counts twice). Both are sorted here.
QList<std::pair<qint64, qint64>> linesWhereDiagnosticsDiffer(QList<PlacedDiagnostic>& shown,
                                                             QList<PlacedDiagnostic>& given, const TextBuffer& text)
{
    // Both come mostly in order already (a server lists them by place, the shown ones are kept so).
    for (QList<PlacedDiagnostic>* list : {&shown, &given}) {
        if (!std::is_sorted(list->begin(), list->end(), placedBefore)) {
            std::sort(list->begin(), list->end(), placedBefore);
        }
    }
    QList<std::pair<qint64, qint64>> spans;
    const auto differs = [&](const PlacedDiagnostic& diagnostic) {
        spans.append({text.lineNumber(diagnostic.start), text.lineNumber(diagnostic.end)});
    };
    qsizetype left = 0;
    qsizetype right = 0;
    while (left < shown.size() || right < given.size()) {
        if (right == given.size() || (left < shown.size() && placedBefore(shown[left], given[right]))) {
            differs(shown[left++]);
        } else if (left == shown.size() || placedBefore(given[right], shown[left])) {
            differs(given[right++]);
        } else if (samePlaced(shown[left], given[right])) {
            ++left;
            ++right;
        } else {
            differs(shown[left++]);
        }
    }
    return mergedLineSpans(std::move(spans));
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
    // character, or names a line or column the text does not hold, is not the text's, and is left out.
    const TextBuffer& text = m_session.buffer();
    QList<PlacedDiagnostic> placed;
    placed.reserve(diagnostics.size());
    diagnostics.removeIf([&text, &placed](const EditorDecorationEngine::Diagnostic& diagnostic) {
        const std::optional<EditorSelection> selection =
            isPlaceInText(text, diagnostic.range.start) && isPlaceInText(text, diagnostic.range.end)
            ? wholeCharacterSelection(text, diagnostic.range)
            : std::nullopt;
        if (selection) {
            placed.append(PlacedDiagnostic{selection->location, selection->location + selection->length,
                                           int(diagnostic.severity), diagnostic.message});
        }
        return !selection.has_value();
    });
    // A server sends the whole set again after every change, mostly as it was: only the lines where
    // it differs from what is shown are drawn again, and a set that changes nothing changes nothing.
    QList<PlacedDiagnostic> shown;
    shown.reserve(m_movingDiagnostics.size());
    m_movingDiagnostics.visitOnLines(1, text.lineCount() + 1, text,
                                     [&shown](const EditorDecoration& decoration, qint64 start, qint64 end, qint64) {
                                         shown.append(PlacedDiagnostic{
                                             start, end, decoration.severity ? int(*decoration.severity) : -1,
                                             decoration.message.value_or(QString())});
                                     });
    QList<std::pair<qint64, qint64>> changedLines = linesWhereDiagnosticsDiffer(shown, placed, text);
    if (changedLines.isEmpty()) {
        return;
    }
    emit willChange();
    m_diagnosticDecorations = EditorDecorationEngine::diagnosticDecorations(diagnostics);
    m_diagnosticDecorationsStale = false;
    m_movingDiagnostics.reset(m_diagnosticDecorations, text);
    ++m_diagnosticsRevision;
    m_diagnosticChanges.append(DiagnosticChange{m_diagnosticsRevision, current, std::move(changedLines)});
    if (m_diagnosticChanges.size() > kRememberedDiagnosticChanges) {
        m_diagnosticChanges.removeFirst();
    }
    ++m_renderRevision;
}

std::optional<QList<std::pair<qint64, qint64>>> EditorCoordinator::diagnosticLinesChangedSince(quint64 revision) const
{
    if (revision > m_diagnosticsRevision) {
        return std::nullopt;
    }
    QList<std::pair<qint64, qint64>> spans;
    for (quint64 wanted = revision + 1; wanted <= m_diagnosticsRevision; ++wanted) {
        const auto change = std::find_if(m_diagnosticChanges.cbegin(), m_diagnosticChanges.cend(),
                                         [wanted](const DiagnosticChange& known) { return known.revision == wanted; });
        if (change == m_diagnosticChanges.cend()) {
            return std::nullopt;
        }
        for (const auto& lines : change->lines) {
            // Carried to today's lines through the edits made since.
            const std::optional<LinesSinceVersion> since = linesSinceVersion(change->version, lines);
            if (!since) {
                return std::nullopt;
            }
            spans.append(since->window);
        }
    }
    return mergedLineSpans(std::move(spans));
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
