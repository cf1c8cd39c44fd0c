#include "EditorUI/BasicEditorKeyHandlingTextView.h"

#include "EditorUI/BasicEditorLineExtents.h"
#include "EditorUI/BasicEditorLineLayoutCache.h"
#include "EditorUI/BasicEditorTextMetrics.h"
#include "EditorUI/BasicEditorTextViewSupport.h"

#include "Shell/ShellSlimScrollBar.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace kestrova {

using namespace textViewDetail;

BasicEditorKeyHandlingTextView::BasicEditorKeyHandlingTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_font(basicEditorTextFont())
    , m_extents(std::make_unique<BasicEditorLineExtents>(m_font))
    , m_lineLayouts(std::make_unique<BasicEditorLineLayoutCache>())
    , m_caretTimer(new QTimer(this))
{
    m_undoClock.start();
    m_extents->reset(m_buffer);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Slim bars on a clear track: they read on every editor theme, light or dark.
    applySlimScrollBars(this);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAttribute(Qt::WA_InputMethodEnabled, true);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(static_cast<int>(kRowHeight));
    horizontalScrollBar()->setSingleStep(static_cast<int>(kCharacterWidth * 3));
    m_caretTimer->setInterval(kCaretBlinkMilliseconds);
    connect(m_caretTimer, &QTimer::timeout, this, [this] {
        m_caretShown = !m_caretShown;
        updateCaret();
    });
    updateScrollBars();
}

BasicEditorKeyHandlingTextView::~BasicEditorKeyHandlingTextView() = default;

// MARK: text and selection

void BasicEditorKeyHandlingTextView::setString(const QString& text)
{
    adoptBuffer(SharedTextBuffer(TextBuffer(text)));
}

void BasicEditorKeyHandlingTextView::setSharedBuffer(std::shared_ptr<TextBuffer> buffer)
{
    adoptBuffer(SharedTextBuffer(std::move(buffer)));
}

bool BasicEditorKeyHandlingTextView::adoptEqualBuffer(std::shared_ptr<TextBuffer> buffer)
{
    if (!buffer || buffer == m_buffer.pointer() || buffer->storage() != m_buffer.storage()) {
        return false;
    }
    m_buffer = SharedTextBuffer(std::move(buffer));
    return true;
}

void BasicEditorKeyHandlingTextView::adoptBuffer(SharedTextBuffer buffer)
{
    m_buffer = std::move(buffer);
    m_lastReplacement.reset();
    m_extents->reset(m_buffer);
    const qint64 length = m_buffer.utf16Length();
    m_anchor = std::clamp<qint64>(m_anchor, 0, length);
    m_caret = std::clamp<qint64>(m_caret, 0, length);
    m_preferredX.reset();
    m_undoStack.clear();
    m_redoStack.clear();
    m_undoUnits = 0;
    m_colorRuns.clear();
    invalidateGeometry();
}

bool BasicEditorKeyHandlingTextView::followEdit(std::shared_ptr<TextBuffer> buffer, qint64 location, qint64 length,
                                                const QString& inserted, EditorSelection selection)
{
    const qint64 total = textLength();
    if (!buffer || location < 0 || length < 0 || location + length > total
        || buffer->utf16Length() != total - length + inserted.size()
        || buffer->mid(location, inserted.size()) != inserted) {
        return false;
    }
    applyReplacement(location, length, inserted, selection, std::move(buffer));
    m_lastReplacement.reset();
    scrollRangeToVisible(selectedRange());
    if (selectionDidChangeHandler) {
        const auto handler = selectionDidChangeHandler;
        handler();
    }
    return true;
}

void BasicEditorKeyHandlingTextView::willTakeInput()
{
    if (willTakeInputHandler) {
        const auto handler = willTakeInputHandler;
        handler();
    }
}

void BasicEditorKeyHandlingTextView::replaceStringRecordingUndo(const QString& text)
{
    const QString& old = m_buffer.storage();
    if (old == text) {
        return;
    }
    const qint64 oldLength = old.size();
    const qint64 newLength = text.size();
    qint64 prefix = 0;
    while (prefix < oldLength && prefix < newLength && old[prefix] == text[prefix]) {
        ++prefix;
    }
    qint64 suffix = 0;
    while (suffix < oldLength - prefix && suffix < newLength - prefix
           && old[oldLength - 1 - suffix] == text[newLength - 1 - suffix]) {
        ++suffix;
    }
    UndoEntry entry;
    entry.replacement = {prefix, old.mid(prefix, oldLength - prefix - suffix), text.mid(prefix, newLength - prefix - suffix)};
    entry.selectionBefore = selectedRange();
    entry.selectionAfter = EditorSelection(prefix + entry.replacement.inserted.size(), 0);
    entry.time = m_undoClock.isValid() ? m_undoClock.elapsed() : 0;
    const EditorUndoManager::Replacement replacement = entry.replacement;
    if (!historyHandler) {
        m_undoUnits += replacement.units();
        m_undoStack.append(std::move(entry));
        dropOldestUndoEntries();
        m_redoStack.clear();
    }
    const qint64 caret = m_caret;
    applyReplacement(replacement.location, replacement.removed.size(), replacement.inserted,
                     EditorSelection(std::min(caret, newLength), 0));
}

EditorSelection BasicEditorKeyHandlingTextView::selectedRange() const
{
    return EditorSelection(std::min(m_anchor, m_caret), std::abs(m_caret - m_anchor));
}

void BasicEditorKeyHandlingTextView::setSelectedRange(EditorSelection selection)
{
    const qint64 length = textLength();
    const qint64 location = std::clamp<qint64>(selection.location, 0, length);
    const qint64 selected = std::clamp<qint64>(selection.length, 0, length - location);
    m_preferredX.reset();
    setSelectionInternal(location, location + selected, true);
}

void BasicEditorKeyHandlingTextView::setSelectionInternal(qint64 anchor, qint64 caret, bool notify)
{
    const bool changed = anchor != m_anchor || caret != m_caret;
    const qint64 oldAnchor = m_anchor;
    const qint64 oldCaret = m_caret;
    m_anchor = anchor;
    m_caret = caret;
    if (changed) {
        if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->supportsSelection()
            && m_anchor != m_caret && m_selectingWithMouse) {
            clipboard->setText(selectedText(), QClipboard::Selection);
        }
        // Only where the old and the new selection lie: their highlight and their caret.
        updateSelectionLines(oldAnchor, oldCaret);
        updateSelectionLines(m_anchor, m_caret);
    }
    restartCaretBlink();
    if (notify && selectionDidChangeHandler) {
        const auto handler = selectionDidChangeHandler;
        handler();
    }
}

void BasicEditorKeyHandlingTextView::setEditable(bool editable)
{
    if (m_editable == editable) {
        return;
    }
    m_editable = editable;
    if (!editable) {
        m_preedit.clear();
    }
    viewport()->update();
}

QString BasicEditorKeyHandlingTextView::selectedText() const
{
    const EditorSelection selection = selectedRange();
    return m_buffer.mid(selection.location, selection.length);
}

// MARK: layout and look

void BasicEditorKeyHandlingTextView::setLayoutMode(EditorLineLayoutMode mode)
{
    if (m_mode == mode) {
        return;
    }
    m_mode = mode;
    setHorizontalScrollBarPolicy(mode == EditorLineLayoutMode::horizontalScroll ? Qt::ScrollBarAsNeeded
                                                                                : Qt::ScrollBarAlwaysOff);
    invalidateGeometry();
}

void BasicEditorKeyHandlingTextView::setTextContainerWidth(double width)
{
    width = std::max(finiteOr(width, 1.0), 1.0);
    if (width == m_textContainerWidth) {
        return;
    }
    m_textContainerWidth = width;
    if (m_mode == EditorLineLayoutMode::fullLineWidth) {
        invalidateGeometry();
    }
}

void BasicEditorKeyHandlingTextView::setFoldedRanges(const QList<FoldingRange>& ranges)
{
    if (ranges == m_foldedRanges) {
        return;
    }
    m_foldedRanges = ranges;
    invalidateGeometry();
}

void BasicEditorKeyHandlingTextView::setColors(const EditorThemePalette& colors)
{
    m_colors = colors;
    viewport()->update();
}

// MARK: syntax colours

void BasicEditorKeyHandlingTextView::applySyntaxFormats(BasicEditorCharacterRange characterRange,
                                                        const QList<QTextLayout::FormatRange>& ranges)
{
    // Tokens are applied in the order given, a later one painting over an earlier one where they
    // overlap; the result is kept as ordered runs that do not overlap.
    std::map<qint64, std::pair<qint64, QColor>> painted;
    const auto paint = [&painted](qint64 start, qint64 end, const QColor& color) {
        auto it = painted.lower_bound(start);
        if (it != painted.begin()) {
            auto previous = std::prev(it);
            if (previous->second.first > start) {
                const auto [previousEnd, previousColor] = previous->second;
                previous->second.first = start;
                if (previousEnd > end) {
                    painted.emplace(end, std::make_pair(previousEnd, previousColor));
                }
            }
        }
        it = painted.lower_bound(start);
        while (it != painted.end() && it->first < end) {
            const auto [runEnd, runColor] = it->second;
            it = painted.erase(it);
            if (runEnd > end) {
                painted.emplace(end, std::make_pair(runEnd, runColor));
                break;
            }
        }
        painted.emplace(start, std::make_pair(end, color));
    };
    qint64 spanStart = characterRange.location;
    qint64 spanEnd = characterRange.end();
    for (const QTextLayout::FormatRange& range : ranges) {
        if (range.length <= 0 || !range.format.hasProperty(QTextFormat::ForegroundBrush)) {
            continue;
        }
        const qint64 start = range.start;
        const qint64 end = start + range.length;
        spanStart = std::min(spanStart, start);
        spanEnd = std::max(spanEnd, end);
        paint(start, end, range.format.foreground().color());
    }
    QList<ColorRun> tokens;
    for (const auto& [start, run] : painted) {
        if (run.first > start && run.second != m_colors.textForeground) {
            tokens.append({start, run.first, run.second});
        }
    }

    if (m_colorRuns.size() > kMaximumColorRuns) {
        // Too many kept: only the runs near the span stay.
        m_colorRuns.removeIf([&](const ColorRun& run) {
            return run.end < spanStart - kKeptColorRunDistance || run.start > spanEnd + kKeptColorRunDistance;
        });
    }
    // The runs are ordered and do not overlap: only those between the first that ends inside or after
    // the span and the first that starts after it are replaced; the rest stay where they are.
    const auto firstTouched = std::partition_point(m_colorRuns.cbegin(), m_colorRuns.cend(),
                                                   [&](const ColorRun& run) { return run.end <= spanStart; });
    const auto pastTouched = std::partition_point(firstTouched, m_colorRuns.cend(),
                                                  [&](const ColorRun& run) { return run.start < spanEnd; });
    const qsizetype from = firstTouched - m_colorRuns.cbegin();
    const qsizetype to = pastTouched - m_colorRuns.cbegin();
    QList<ColorRun> replaced;
    replaced.reserve(tokens.size() + 2);
    // What runs reaching into the span from before keep of their colour before it...
    for (qsizetype i = from; i < to && m_colorRuns[i].start < spanStart; ++i) {
        replaced.append({m_colorRuns[i].start, spanStart, m_colorRuns[i].color});
    }
    replaced.append(tokens);
    // ...and what runs reaching out of it keep after it.
    for (qsizetype i = from; i < to; ++i) {
        if (m_colorRuns[i].end > spanEnd) {
            replaced.append({std::max(m_colorRuns[i].start, spanEnd), m_colorRuns[i].end, m_colorRuns[i].color});
        }
    }
    std::stable_sort(replaced.begin(), replaced.end(),
                     [](const ColorRun& left, const ColorRun& right) { return left.start < right.start; });
    // Repaint only the lines whose colours changed: the runs between the first and the last that differ.
    qsizetype head = 0;
    while (head < replaced.size() && from + head < to && replaced[head] == m_colorRuns[from + head]) {
        ++head;
    }
    qsizetype tailNew = replaced.size();
    qsizetype tailOld = to;
    while (tailNew > head && tailOld > from + head && replaced[tailNew - 1] == m_colorRuns[tailOld - 1]) {
        --tailNew;
        --tailOld;
    }
    if (head == replaced.size() && from + head == to) {
        return;
    }
    qint64 changedStart = std::numeric_limits<qint64>::max();
    qint64 changedEnd = 0;
    for (qsizetype i = head; i < tailNew; ++i) {
        changedStart = std::min(changedStart, replaced[i].start);
        changedEnd = std::max(changedEnd, replaced[i].end);
    }
    for (qsizetype i = from + head; i < tailOld; ++i) {
        changedStart = std::min(changedStart, m_colorRuns[i].start);
        changedEnd = std::max(changedEnd, m_colorRuns[i].end);
    }
    if (replaced.size() != to - from) {
        m_colorRuns.remove(from, to - from);
        m_colorRuns.insert(from, replaced.size(), ColorRun{});
    }
    std::copy(replaced.cbegin(), replaced.cend(), m_colorRuns.begin() + from);
    if (changedStart <= changedEnd) {
        const qint64 length = textLength();
        updateLines(m_buffer.position(std::clamp<qint64>(changedStart, 0, length)).line,
                    m_buffer.position(std::clamp<qint64>(changedEnd, 0, length)).line);
    }
}

void BasicEditorKeyHandlingTextView::clearSyntaxColors()
{
    m_colorRuns.clear();
    viewport()->update();
}

QColor BasicEditorKeyHandlingTextView::foregroundAt(qint64 offset) const
{
    QColor color = m_colors.textForeground;
    for (const ColorRun& run : m_colorRuns) {
        if (run.start > offset) {
            break;
        }
        if (offset < run.end) {
            color = run.color;
        }
    }
    return color;
}

void BasicEditorKeyHandlingTextView::shiftColorRuns(qint64 location, qint64 removed, qint64 inserted)
{
    const qint64 delta = inserted - removed;
    const qint64 removedEnd = location + removed;
    const auto map = [&](qint64 offset) {
        if (offset <= location) {
            return offset;
        }
        if (offset >= removedEnd) {
            return offset + delta;
        }
        return location;
    };
    // Runs that end before the edit keep their place; the others move in place, and those the edit
    // removed entirely go.
    auto run = std::partition_point(m_colorRuns.begin(), m_colorRuns.end(),
                                    [&](const ColorRun& each) { return each.end <= location; });
    for (auto it = run; it != m_colorRuns.end(); ++it) {
        it->start = map(it->start);
        it->end = map(it->end);
    }
    m_colorRuns.erase(std::remove_if(run, m_colorRuns.end(), [](const ColorRun& each) { return each.end <= each.start; }),
                      m_colorRuns.end());
}

// MARK: editing

void BasicEditorKeyHandlingTextView::applyReplacement(qint64 location, qint64 length, const QString& text,
                                                      EditorSelection selectionAfter, std::shared_ptr<TextBuffer> edited)
{
    const qint64 firstLine = m_buffer.position(location).line;
    const qint64 oldLastLine = m_buffer.position(location + length).line;
    const qint64 oldLineCount = m_buffer.lineCount();
    // The rows the replaced lines took, and the lines the old selection touched (old numbering).
    qint64 oldRows = 0;
    for (qint64 line = firstLine; line <= oldLastLine; ++line) {
        oldRows += rowCount(line);
    }
    const qint64 oldSelectionFirst = m_buffer.position(std::min(m_anchor, m_caret)).line;
    const qint64 oldSelectionLast = m_buffer.position(std::max(m_anchor, m_caret)).line;
    if (edited) {
        m_buffer = SharedTextBuffer(std::move(edited));
    } else {
        // Described before the edit, which then changes the buffer in place: no copy of the text.
        m_lastReplacement = EditorTextReplacement::describing(m_buffer, location, length, text);
        m_buffer.replace(location, length, text);
    }
    const qint64 newLastLine = m_buffer.position(location + text.size()).line;
    m_extents->replaceLines(m_buffer, firstLine, oldLastLine - firstLine + 1, newLastLine - firstLine + 1, text);
    shiftColorRuns(location, length, text.size());
    const qint64 total = textLength();
    const qint64 start = std::clamp<qint64>(selectionAfter.location, 0, total);
    const qint64 end = std::clamp<qint64>(selectionAfter.location + selectionAfter.length, start, total);
    m_anchor = start;
    m_caret = end;
    m_preferredX.reset();
    if (spliceRows(firstLine, oldLastLine - firstLine + 1, newLastLine - firstLine + 1)) {
        updateScrollBars();
    } else {
        invalidateGeometryKeepingPaint();
    }

    // Repaint what the edit changed: its lines, or everything below them when the lines after them
    // moved; and where the old selection and the new caret are.
    qint64 newRows = 0;
    for (qint64 line = firstLine; line <= newLastLine; ++line) {
        newRows += rowCount(line);
    }
    if (m_buffer.lineCount() != oldLineCount || newRows != oldRows) {
        updateLinesToBottom(firstLine);
    } else {
        updateLines(firstLine, newLastLine);
    }
    const qint64 lineDelta = m_buffer.lineCount() - oldLineCount;
    const auto renumbered = [&](qint64 line) {
        return line < firstLine ? line : line > oldLastLine ? line + lineDelta : firstLine;
    };
    updateLines(renumbered(oldSelectionFirst), renumbered(oldSelectionLast));
    restartCaretBlink();
}

void BasicEditorKeyHandlingTextView::replaceRange(qint64 location, qint64 length, const QString& text, bool isTyping,
                                                  std::optional<EditorSelection> selectionAfter)
{
    if (!m_editable) {
        return;
    }
    location = std::clamp<qint64>(location, 0, textLength());
    length = std::clamp<qint64>(length, 0, textLength() - location);
    if (length == 0 && text.isEmpty()) {
        return;
    }
    const EditorSelection before = selectedRange();
    const EditorSelection after = selectionAfter.value_or(EditorSelection(location + text.size(), 0));
    if (!historyHandler) {
        recordUndo(location, length, text, isTyping, before, after);
    }
    applyReplacement(location, length, text, after);
    finishEdit();
}

void BasicEditorKeyHandlingTextView::recordUndo(qint64 location, qint64 length, const QString& text, bool isTyping,
                                                EditorSelection before, EditorSelection after)
{
    // Typing groups as the document's history does: a keystroke joins the typing step before it when
    // it comes within the grouping interval, continues where that step left the caret, and neither of
    // them puts in a line break. Nothing else joins.
    const qint64 now = m_undoClock.isValid() ? m_undoClock.elapsed() : 0;
    EditorUndoManager::Replacement replacement{location, m_buffer.mid(location, length), text};
    UndoEntry* last = m_undoStack.isEmpty() ? nullptr : &m_undoStack.last();
    const bool coalesce = isTyping && last != nullptr && m_redoStack.isEmpty() && last->isTyping
        && now - last->time <= qint64(kUndoGroupingInterval * 1000) && last->selectionAfter == before
        && !last->replacement.insertsLineBreak() && !replacement.insertsLineBreak();
    if (coalesce) {
        m_undoUnits -= last->replacement.units();
        // The two touch the text between the first unit either replaces and the last: only that is read.
        const EditorUndoManager::Replacement& first = last->replacement;
        const qint64 windowStart = std::clamp<qint64>(std::min<qint64>(first.location, location), 0, textLength());
        const qint64 windowEnd = std::clamp<qint64>(
            std::max<qint64>(first.location + first.inserted.size(), location + length), windowStart, textLength());
        EditorUndoManager::Replacement joined = EditorUndoManager::Replacement::joined(
            {first.location - windowStart, first.removed, first.inserted},
            {location - windowStart, replacement.removed, replacement.inserted},
            m_buffer.mid(windowStart, windowEnd - windowStart));
        joined.location += windowStart;
        last->replacement = std::move(joined);
        m_undoUnits += last->replacement.units();
        last->selectionAfter = after;
        last->time = now;
    } else {
        m_undoUnits += replacement.units();
        m_undoStack.append({std::move(replacement), before, after, isTyping, now});
        dropOldestUndoEntries();
    }
    m_redoStack.clear();
}

void BasicEditorKeyHandlingTextView::finishEdit()
{
    scrollRangeToVisible(selectedRange());
    if (textDidChangeHandler) {
        const auto handler = textDidChangeHandler;
        handler();
    }
    if (selectionDidChangeHandler) {
        const auto handler = selectionDidChangeHandler;
        handler();
    }
}

void BasicEditorKeyHandlingTextView::dropOldestUndoEntries()
{
    qsizetype drop = 0;
    while (m_undoStack.size() - drop > 1
           && (m_undoStack.size() - drop > EditorUndoManager::kMaximumSteps
               || m_undoUnits > EditorUndoManager::kMaximumStepUnits)) {
        m_undoUnits -= m_undoStack[drop].replacement.units();
        ++drop;
    }
    m_undoStack.remove(0, drop);
}

void BasicEditorKeyHandlingTextView::insertText(const QString& text)
{
    const EditorSelection selection = selectedRange();
    replaceRange(selection.location, selection.length, text, true);
}

void BasicEditorKeyHandlingTextView::applyEdit(qint64 location, qint64 length, const QString& text,
                                               EditorSelection selectionAfter)
{
    const qint64 total = textLength();
    location = std::clamp<qint64>(location, 0, total);
    length = std::clamp<qint64>(length, 0, total - location);
    const qint64 newTotal = total - length + text.size();
    const qint64 start = std::clamp<qint64>(selectionAfter.location, 0, newTotal);
    replaceRange(location, length, text, false,
                 EditorSelection(start, std::clamp<qint64>(selectionAfter.length, 0, newTotal - start)));
}

void BasicEditorKeyHandlingTextView::undo()
{
    if (!m_editable) {
        return;
    }
    if (historyHandler) {
        const auto handler = historyHandler;
        if (handler(false)) {
            return;
        }
    }
    if (m_undoStack.isEmpty()) {
        return;
    }
    const UndoEntry entry = m_undoStack.takeLast();
    m_undoUnits -= entry.replacement.units();
    applyReplacement(entry.replacement.location, entry.replacement.inserted.size(), entry.replacement.removed,
                     entry.selectionBefore);
    m_redoStack.append(entry);
    finishEdit();
}

void BasicEditorKeyHandlingTextView::redo()
{
    if (!m_editable) {
        return;
    }
    if (historyHandler) {
        const auto handler = historyHandler;
        if (handler(true)) {
            return;
        }
    }
    if (m_redoStack.isEmpty()) {
        return;
    }
    UndoEntry entry = m_redoStack.takeLast();
    entry.isTyping = false;
    applyReplacement(entry.replacement.location, entry.replacement.removed.size(), entry.replacement.inserted,
                     entry.selectionAfter);
    m_undoUnits += entry.replacement.units();
    m_undoStack.append(entry);
    dropOldestUndoEntries();
    finishEdit();
}

void BasicEditorKeyHandlingTextView::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void BasicEditorKeyHandlingTextView::cut()
{
    willTakeInput();
    if (!m_editable || selectedRange().length == 0) {
        return;
    }
    copy();
    const EditorSelection selection = selectedRange();
    replaceRange(selection.location, selection.length, QString(), false);
}

void BasicEditorKeyHandlingTextView::paste()
{
    willTakeInput();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data == nullptr || !data->hasText()) {
        return;
    }
    const EditorSelection selection = selectedRange();
    replaceRange(selection.location, selection.length, data->text(), false);
}

void BasicEditorKeyHandlingTextView::selectAll()
{
    m_preferredX.reset();
    setSelectionInternal(0, textLength(), true);
}

qint64 BasicEditorKeyHandlingTextView::previousGraphemeBoundary(qint64 offset) const
{
    if (offset <= 0) {
        return 0;
    }
    const qint64 start = std::max<qint64>(0, offset - kGraphemeWindow);
    const qint64 end = std::min<qint64>(textLength(), offset + kGraphemeWindow);
    const QString window = m_buffer.mid(start, end - start);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(static_cast<int>(offset - start));
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? offset - 1 : start + previous;
}

qint64 BasicEditorKeyHandlingTextView::nextGraphemeBoundary(qint64 offset) const
{
    if (offset >= textLength()) {
        return textLength();
    }
    const qint64 start = std::max<qint64>(0, offset - kGraphemeWindow);
    const qint64 end = std::min<qint64>(textLength(), offset + kGraphemeWindow);
    const QString window = m_buffer.mid(start, end - start);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(static_cast<int>(offset - start));
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? offset + 1 : start + next;
}

qint64 BasicEditorKeyHandlingTextView::previousWordBoundary(qint64 offset) const
{
    const SharedTextBuffer& text = m_buffer;
    qint64 position = std::clamp<qint64>(offset, 0, textLength());
    while (position > 0 && !isWordCharacter(text.at(position - 1))) {
        --position;
    }
    while (position > 0 && isWordCharacter(text.at(position - 1))) {
        --position;
    }
    return position;
}

qint64 BasicEditorKeyHandlingTextView::nextWordBoundary(qint64 offset) const
{
    const SharedTextBuffer& text = m_buffer;
    const qint64 length = textLength();
    qint64 position = std::clamp<qint64>(offset, 0, length);
    while (position < length && !isWordCharacter(text.at(position))) {
        ++position;
    }
    while (position < length && isWordCharacter(text.at(position))) {
        ++position;
    }
    return position;
}

EditorSelection BasicEditorKeyHandlingTextView::wordRange(qint64 offset) const
{
    const SharedTextBuffer& text = m_buffer;
    const qint64 length = textLength();
    offset = std::clamp<qint64>(offset, 0, length);
    qint64 probe = offset;
    if (probe >= length || !isWordCharacter(text.at(probe))) {
        if (probe > 0 && isWordCharacter(text.at(probe - 1))) {
            probe -= 1;
        } else {
            const qint64 end = nextGraphemeBoundary(offset);
            return EditorSelection(offset, end - offset);
        }
    }
    qint64 start = probe;
    while (start > 0 && isWordCharacter(text.at(start - 1))) {
        --start;
    }
    qint64 end = probe;
    while (end < length && isWordCharacter(text.at(end))) {
        ++end;
    }
    return EditorSelection(start, end - start);
}

qint64 BasicEditorKeyHandlingTextView::skipHidden(qint64 offset, bool forward) const
{
    if (m_foldedRanges.isEmpty()) {
        return offset;
    }
    qint64 line = m_buffer.position(offset).line;
    if (!isLineHidden(line)) {
        return offset;
    }
    const qint64 lines = m_buffer.lineCount();
    while (line >= 1 && line <= lines && isLineHidden(line)) {
        qint64 next = line;
        for (const FoldingRange& range : m_foldedRanges) {
            if (range.hidesLine(line)) {
                next = forward ? std::max(next, range.endLine + 1) : std::min(next, range.startLine);
            }
        }
        line = next;
    }
    if (line > lines) {
        return textLength();
    }
    const qint64 start = m_buffer.lineStartOffset(line);
    return forward ? start : start + m_buffer.lineContentLength(line);
}

qint64 BasicEditorKeyHandlingTextView::verticalTarget(qint64 offset, int rows) const
{
    const QRectF caret = caretRect(offset);
    if (!m_preferredX) {
        m_preferredX.emplace(caret.left());
    }
    const double y = caret.top() + static_cast<double>(rows) * kRowHeight + kRowHeight / 2;
    if (y < 0) {
        return 0;
    }
    if (y >= contentHeight()) {
        return textLength();
    }
    return nearestCharacterIndex(QPointF(*m_preferredX, y));
}

void BasicEditorKeyHandlingTextView::moveCaret(qint64 offset, bool extend)
{
    offset = std::clamp<qint64>(offset, 0, textLength());
    setSelectionInternal(extend ? m_anchor : offset, offset, true);
    scrollRangeToVisible(EditorSelection(m_caret, 0));
}

void BasicEditorKeyHandlingTextView::deleteBackward(bool word)
{
    const EditorSelection selection = selectedRange();
    if (selection.length > 0) {
        replaceRange(selection.location, selection.length, QString(), false);
        return;
    }
    const qint64 start = word ? previousWordBoundary(m_caret) : previousGraphemeBoundary(m_caret);
    replaceRange(start, m_caret - start, QString(), true);
}

void BasicEditorKeyHandlingTextView::deleteForward(bool word)
{
    const EditorSelection selection = selectedRange();
    if (selection.length > 0) {
        replaceRange(selection.location, selection.length, QString(), false);
        return;
    }
    const qint64 end = word ? nextWordBoundary(m_caret) : nextGraphemeBoundary(m_caret);
    replaceRange(m_caret, end - m_caret, QString(), true);
}

} // namespace kestrova
