#include "EditorUI/BasicEditorKeyHandlingTextView.h"

#include "EditorUI/BasicEditorLineExtents.h"
#include "EditorUI/BasicEditorTextMetrics.h"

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
#include <map>

namespace kestrova {

namespace {

constexpr double kWrapPadding = 10 + 24;
constexpr int kCaretBlinkMilliseconds = 530;
// How far around an offset grapheme boundaries are looked for.
constexpr qint64 kGraphemeWindow = 64;
// Beyond this many coloured runs, those far from the newly coloured lines are dropped.
constexpr qsizetype kMaximumColorRuns = 50'000;
constexpr qint64 kKeptColorRunDistance = 200'000;

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isSurrogate() || c.isMark();
}

bool isCommandModifier(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
}

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

BasicEditorKeyHandlingTextView::BasicEditorKeyHandlingTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_font(basicEditorTextFont())
    , m_extents(std::make_unique<BasicEditorLineExtents>(m_font))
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

// MARK: key names

std::optional<QString> BasicEditorKeyHandlingTextView::keyName(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const int key = event.key();
    if ((modifiers & Qt::ControlModifier) && key == Qt::Key_Space) {
        return QStringLiteral("completion");
    }
    // Ctrl+Shift with a letter belongs to the window (its menu keys), so the editor asks for
    // definitions and references on function keys only: F12, and Shift+F12 for references.
    if (key == Qt::Key_F12) {
        const Qt::KeyboardModifiers considered = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
        return considered == Qt::ShiftModifier ? QStringLiteral("references") : QStringLiteral("definition");
    }
    return std::nullopt;
}

std::optional<QString> BasicEditorKeyHandlingTextView::commandName(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Up:
        return modifiers == Qt::NoModifier ? std::optional<QString>(QStringLiteral("up")) : std::nullopt;
    case Qt::Key_Down:
        return modifiers == Qt::NoModifier ? std::optional<QString>(QStringLiteral("down")) : std::nullopt;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return modifiers == Qt::NoModifier ? std::optional<QString>(QStringLiteral("return")) : std::nullopt;
    case Qt::Key_Tab:
        return modifiers == Qt::NoModifier ? std::optional<QString>(QStringLiteral("tab")) : std::nullopt;
    case Qt::Key_Backtab:
        return (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier ? std::optional<QString>(QStringLiteral("backtab"))
                                                                   : std::nullopt;
    case Qt::Key_Escape:
        return modifiers == Qt::NoModifier ? std::optional<QString>(QStringLiteral("escape")) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// MARK: text and selection

void BasicEditorKeyHandlingTextView::setString(const QString& text)
{
    m_buffer = TextBuffer(text);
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
    m_undoUnits += replacement.units();
    m_undoStack.append(std::move(entry));
    dropOldestUndoEntries();
    m_redoStack.clear();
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
    m_anchor = anchor;
    m_caret = caret;
    if (changed) {
        if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->supportsSelection()
            && m_anchor != m_caret && m_selectingWithMouse) {
            clipboard->setText(selectedText(), QClipboard::Selection);
        }
        viewport()->update();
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
    return m_buffer.storage().mid(selection.location, selection.length);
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

    QList<ColorRun> merged;
    merged.reserve(m_colorRuns.size() + tokens.size());
    const bool trim = m_colorRuns.size() > kMaximumColorRuns;
    const auto keep = [&](const ColorRun& run) {
        if (run.end <= run.start) {
            return;
        }
        if (trim && (run.end < spanStart - kKeptColorRunDistance || run.start > spanEnd + kKeptColorRunDistance)) {
            return;
        }
        merged.append(run);
    };
    qsizetype index = 0;
    for (; index < m_colorRuns.size() && m_colorRuns[index].start < spanStart; ++index) {
        ColorRun run = m_colorRuns[index];
        run.end = std::min(run.end, spanStart);
        keep(run);
    }
    merged.append(tokens);
    for (qsizetype i = index; i < m_colorRuns.size(); ++i) {
        ColorRun run = m_colorRuns[i];
        if (run.end <= spanEnd) {
            continue;
        }
        run.start = std::max(run.start, spanEnd);
        keep(run);
    }
    // Runs that began before the span and reach past it keep their colour after it.
    for (qsizetype i = 0; i < index; ++i) {
        const ColorRun& run = m_colorRuns[i];
        if (run.end > spanEnd) {
            keep({spanEnd, run.end, run.color});
        }
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const ColorRun& left, const ColorRun& right) { return left.start < right.start; });
    m_colorRuns = std::move(merged);
    viewport()->update();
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
    if (m_colorRuns.isEmpty()) {
        return;
    }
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
    QList<ColorRun> shifted;
    shifted.reserve(m_colorRuns.size());
    for (const ColorRun& run : std::as_const(m_colorRuns)) {
        ColorRun moved{map(run.start), map(run.end), run.color};
        if (moved.end > moved.start) {
            shifted.append(moved);
        }
    }
    m_colorRuns = std::move(shifted);
}

// MARK: geometry

void BasicEditorKeyHandlingTextView::invalidateGeometry()
{
    m_geometryDirty = true;
    updateScrollBars();
    viewport()->update();
}

bool BasicEditorKeyHandlingTextView::isLineHidden(qint64 line) const
{
    return std::any_of(m_foldedRanges.begin(), m_foldedRanges.end(),
                       [line](const FoldingRange& range) { return range.hidesLine(line); });
}

qint64 BasicEditorKeyHandlingTextView::rowCount(qint64 line) const
{
    if (isLineHidden(line)) {
        return 0;
    }
    if (m_mode == EditorLineLayoutMode::horizontalScroll) {
        return 1;
    }
    return m_extents->rowCount(m_buffer, line, wrapWidth());
}

double BasicEditorKeyHandlingTextView::wrapWidth() const
{
    return std::max(m_textContainerWidth - kWrapPadding, 1.0);
}

double BasicEditorKeyHandlingTextView::lineWidth(qint64 line) const
{
    return m_extents->width(line);
}

double BasicEditorKeyHandlingTextView::documentWidth() const
{
    // Room for the caret after the widest line's last character, and the margin kept beside it.
    return kTextContainerInsetX + m_extents->widest() + 2 + kCaretMarginX;
}

QList<double> BasicEditorKeyHandlingTextView::lineRowHeights() const
{
    const qint64 lines = m_buffer.lineCount();
    if (m_mode == EditorLineLayoutMode::horizontalScroll) {
        return QList<double>(lines, kRowHeight);
    }
    QList<double> heights;
    heights.reserve(lines);
    const double available = wrapWidth();
    for (qint64 line = 1; line <= lines; ++line) {
        heights.append(static_cast<double>(m_extents->rowCount(m_buffer, line, available)) * kRowHeight);
    }
    return heights;
}

void BasicEditorKeyHandlingTextView::ensureGeometry() const
{
    if (!m_geometryDirty) {
        return;
    }
    m_geometryDirty = false;
    const qint64 lines = m_buffer.lineCount();
    bool anyHidden = false;
    for (const FoldingRange& range : m_foldedRanges) {
        if (range.startLine < range.endLine && range.startLine < lines) {
            anyHidden = true;
        }
    }
    m_uniformRows = m_mode == EditorLineLayoutMode::horizontalScroll && !anyHidden;
    m_shownLines.clear();
    m_shownTops.clear();
    if (m_uniformRows) {
        m_contentHeight = static_cast<double>(lines) * kRowHeight;
        return;
    }
    // Hidden lines from the folds, merged once, so the walk below stays linear.
    QList<std::pair<qint64, qint64>> hidden;
    for (const FoldingRange& range : m_foldedRanges) {
        if (range.startLine < range.endLine) {
            hidden.append({range.startLine + 1, range.endLine});
        }
    }
    std::sort(hidden.begin(), hidden.end());
    const bool wraps = m_mode == EditorLineLayoutMode::fullLineWidth;
    const double available = wrapWidth();
    m_shownLines.reserve(lines);
    m_shownTops.reserve(lines + 1);
    double top = 0;
    qsizetype hiddenIndex = 0;
    for (qint64 line = 1; line <= lines; ++line) {
        while (hiddenIndex < hidden.size() && hidden[hiddenIndex].second < line) {
            ++hiddenIndex;
        }
        bool isHidden = false;
        for (qsizetype i = hiddenIndex; i < hidden.size() && hidden[i].first <= line; ++i) {
            if (line <= hidden[i].second) {
                isHidden = true;
                break;
            }
        }
        if (isHidden) {
            continue;
        }
        qint64 rows = 1;
        if (wraps) {
            rows = m_extents->rowCount(m_buffer, line, available);
        }
        m_shownLines.append(line);
        m_shownTops.append(top);
        top += static_cast<double>(rows) * kRowHeight;
    }
    m_shownTops.append(top);
    m_contentHeight = top;
}

double BasicEditorKeyHandlingTextView::lineTop(qint64 line) const
{
    ensureGeometry();
    if (m_uniformRows) {
        return static_cast<double>(std::clamp<qint64>(line, 1, m_buffer.lineCount()) - 1) * kRowHeight;
    }
    const auto found = std::lower_bound(m_shownLines.begin(), m_shownLines.end(), line);
    return m_shownTops[found - m_shownLines.begin()];
}

double BasicEditorKeyHandlingTextView::contentHeight() const
{
    ensureGeometry();
    return m_contentHeight;
}

qint64 BasicEditorKeyHandlingTextView::lineAtY(double y) const
{
    ensureGeometry();
    y = finiteOr(y, 0.0);
    if (m_uniformRows) {
        const double row = std::floor(std::max(y, 0.0) / kRowHeight);
        return std::clamp<qint64>(static_cast<qint64>(std::min(row, 1.0e15)) + 1, 1, m_buffer.lineCount());
    }
    if (m_shownLines.isEmpty()) {
        return 1;
    }
    const auto found = std::upper_bound(m_shownTops.begin(), m_shownTops.end() - 1, y);
    const qsizetype index = std::clamp<qsizetype>((found - m_shownTops.begin()) - 1, 0, m_shownLines.size() - 1);
    return m_shownLines[index];
}

std::optional<std::pair<qint64, qint64>> BasicEditorKeyHandlingTextView::lineRangeInRect(const QRectF& rect) const
{
    const double height = contentHeight();
    if (rect.bottom() < 0 || rect.top() >= height || rect.height() <= 0) {
        return std::nullopt;
    }
    return std::make_pair(lineAtY(std::max(rect.top(), 0.0)), lineAtY(std::min(rect.bottom(), height - 0.5)));
}

QSizeF BasicEditorKeyHandlingTextView::visibleSize() const
{
    return QSizeF(viewport()->width(), viewport()->height());
}

QSizeF BasicEditorKeyHandlingTextView::documentSize() const
{
    const QSizeF visible = visibleSize();
    const double width = m_mode == EditorLineLayoutMode::horizontalScroll ? std::max(documentWidth(), visible.width())
                                                                          : visible.width();
    return QSizeF(width, std::max(contentHeight(), visible.height()));
}

QPointF BasicEditorKeyHandlingTextView::scrollOrigin() const
{
    return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void BasicEditorKeyHandlingTextView::scrollToOrigin(QPointF origin)
{
    updateScrollBars();
    horizontalScrollBar()->setValue(static_cast<int>(std::lround(std::max(finiteOr(origin.x(), 0.0), 0.0))));
    verticalScrollBar()->setValue(static_cast<int>(std::lround(std::min(std::max(finiteOr(origin.y(), 0.0), 0.0), 2.0e9))));
}

QRectF BasicEditorKeyHandlingTextView::visibleContentRect() const
{
    return QRectF(scrollOrigin(), visibleSize());
}

void BasicEditorKeyHandlingTextView::updateScrollBars()
{
    const QSizeF visible = visibleSize();
    const double height = contentHeight();
    const int maxY = static_cast<int>(std::ceil(std::min(std::max(0.0, height - visible.height()), 2.0e9)));
    verticalScrollBar()->setRange(0, maxY);
    verticalScrollBar()->setPageStep(std::max(1, static_cast<int>(visible.height())));
    if (m_mode == EditorLineLayoutMode::horizontalScroll) {
        const int maxX = static_cast<int>(std::ceil(std::min(std::max(0.0, documentWidth() - visible.width()), 2.0e9)));
        horizontalScrollBar()->setRange(0, maxX);
        horizontalScrollBar()->setPageStep(std::max(1, static_cast<int>(visible.width())));
    } else {
        horizontalScrollBar()->setRange(0, 0);
    }
}

QList<BasicEditorKeyHandlingTextView::Segment> BasicEditorKeyHandlingTextView::segments(qint64 line) const
{
    const qint64 length = m_buffer.lineContentLength(line);
    if (std::max<qint64>(rowCount(line), 1) == 1) {
        return {Segment{0, length}};
    }
    // Rows broken where the measured text reaches the container's width.
    const QList<qint64> starts = m_extents->measure().rowStarts(displayText(line), wrapWidth());
    QList<Segment> result;
    result.reserve(starts.size());
    for (qsizetype row = 0; row < starts.size(); ++row) {
        const qint64 end = row + 1 < starts.size() ? starts[row + 1] : length;
        result.append({starts[row], end - starts[row]});
    }
    return result;
}

QString BasicEditorKeyHandlingTextView::displayText(qint64 line) const
{
    // Characters the layout would break on or swallow are drawn as visible marks of the same length,
    // so offsets in the line stay those of the document.
    return BasicEditorLineExtents::displayText(m_buffer, line);
}

std::unique_ptr<QTextLayout> BasicEditorKeyHandlingTextView::layoutLine(qint64 line, bool withFormats) const
{
    auto layout = std::make_unique<QTextLayout>(displayText(line), m_font);
    QTextOption option;
    // Wrapped rows are cut by column count, inside words too.
    option.setWrapMode(rowCount(line) > 1 ? QTextOption::WrapAnywhere : QTextOption::NoWrap);
    option.setTabStopDistance(m_extents->measure().tabStop());
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    const qint64 lineStart = m_buffer.lineStartOffsets()[line - 1];
    const qint64 lineLength = m_buffer.lineContentLength(line);
    const qint64 lineEnd = lineStart + lineLength;
    const bool hasPreedit = !m_preedit.isEmpty() && m_caret >= lineStart && m_caret <= lineEnd;
    if (hasPreedit) {
        layout->setPreeditArea(static_cast<int>(m_caret - lineStart), m_preedit);
    }
    if (withFormats) {
        QList<QTextLayout::FormatRange> formats;
        auto first = std::lower_bound(m_colorRuns.begin(), m_colorRuns.end(), lineStart,
                                      [](const ColorRun& run, qint64 value) { return run.start < value; });
        while (first != m_colorRuns.begin() && std::prev(first)->end > lineStart) {
            --first;
        }
        for (auto run = first; run != m_colorRuns.end() && run->start < lineEnd; ++run) {
            const qint64 start = std::max(run->start, lineStart);
            const qint64 end = std::min(run->end, lineEnd);
            if (end <= start) {
                continue;
            }
            QTextCharFormat format;
            format.setForeground(run->color);
            formats.append({static_cast<int>(start - lineStart), static_cast<int>(end - start), format});
        }
        const EditorSelection selection = selectedRange();
        const qint64 selStart = std::max(selection.location, lineStart);
        const qint64 selEnd = std::min(selection.location + selection.length, lineEnd);
        if (selEnd > selStart) {
            QTextCharFormat format;
            format.setForeground(QColor(Qt::white));
            formats.append({static_cast<int>(selStart - lineStart), static_cast<int>(selEnd - selStart), format});
        }
        layout->setFormats(formats);
    }

    const double textOffset = basicEditorRowTextOffset();
    const QList<Segment> rows = segments(line);
    const qint64 caretColumn = m_caret - lineStart;
    layout->beginLayout();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        QTextLine textLine = layout->createLine();
        if (!textLine.isValid()) {
            break;
        }
        qint64 columns = rows[row].length;
        const bool lastRow = row + 1 == rows.size();
        if (hasPreedit && caretColumn >= rows[row].start
            && (caretColumn < rows[row].start + rows[row].length || lastRow)) {
            columns += m_preedit.size();
        }
        textLine.setNumColumns(static_cast<int>(lastRow ? std::max<qint64>(columns, lineLength + m_preedit.size()) : columns));
        textLine.setPosition(QPointF(0, static_cast<double>(row) * kRowHeight + textOffset));
    }
    layout->endLayout();
    return layout;
}

QRectF BasicEditorKeyHandlingTextView::caretRect(qint64 offset) const
{
    offset = std::clamp<qint64>(offset, 0, textLength());
    const qint64 line = m_buffer.position(offset).line;
    const qint64 lineStart = m_buffer.lineStartOffsets()[line - 1];
    const qint64 column = std::min(offset - lineStart, m_buffer.lineContentLength(line));
    const double top = lineTop(line);
    if (isLineHidden(line)) {
        return QRectF(kTextContainerInsetX, top, 2, kRowHeight);
    }
    const QList<Segment> rows = segments(line);
    qsizetype row = rows.size() - 1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (column < rows[i].start + rows[i].length) {
            row = i;
            break;
        }
    }
    const auto layout = layoutLine(line, false);
    double x = 0;
    if (row < layout->lineCount()) {
        x = layout->lineAt(static_cast<int>(row)).cursorToX(static_cast<int>(column));
    }
    return QRectF(kTextContainerInsetX + x, top + static_cast<double>(row) * kRowHeight, 2, kRowHeight);
}

qint64 BasicEditorKeyHandlingTextView::nearestCharacterIndex(QPointF point) const
{
    if (textLength() == 0) {
        return 0;
    }
    const double height = contentHeight();
    if (point.y() >= height) {
        // Below the last line: the nearest character on the last shown line.
        point.setY(std::max(0.0, height - 1));
    }
    const qint64 line = lineAtY(point.y());
    const double top = lineTop(line);
    const QList<Segment> rows = segments(line);
    const qsizetype row = std::clamp<qsizetype>(static_cast<qsizetype>(std::floor((point.y() - top) / kRowHeight)), 0,
                                                rows.size() - 1);
    const auto layout = layoutLine(line, false);
    const qint64 lineStart = m_buffer.lineStartOffsets()[line - 1];
    if (row >= layout->lineCount()) {
        return lineStart;
    }
    const QTextLine textLine = layout->lineAt(static_cast<int>(row));
    qint64 column = textLine.xToCursor(point.x() - kTextContainerInsetX, QTextLine::CursorBetweenCharacters);
    const Segment& segment = rows[row];
    const bool lastRow = row + 1 == rows.size();
    const qint64 rowEnd = segment.start + segment.length;
    column = std::clamp<qint64>(column, segment.start, lastRow ? rowEnd : std::max(segment.start, rowEnd - 1));
    if (!lastRow && column == rowEnd) {
        column = std::max(segment.start, rowEnd - 1);
    }
    return std::clamp<qint64>(lineStart + column, 0, textLength());
}

std::optional<qint64> BasicEditorKeyHandlingTextView::characterIndexAt(QPointF contentPoint) const
{
    if (contentPoint.x() - kTextContainerInsetX < 0 || contentPoint.y() < 0) {
        return std::nullopt;
    }
    return nearestCharacterIndex(contentPoint);
}

// MARK: scrolling

void BasicEditorKeyHandlingTextView::scrollRangeToVisible(EditorSelection range)
{
    const QRectF start = caretRect(range.location);
    const QRectF end = caretRect(range.location + range.length);
    const QRectF target = range.length > 0 && end.top() - start.top() < visibleSize().height() ? start.united(end) : start;
    const QRectF visible = visibleContentRect();
    double x = visible.left();
    double y = visible.top();
    if (target.top() < visible.top()) {
        y = target.top();
    } else if (target.bottom() > visible.bottom()) {
        y = target.bottom() - visible.height();
    }
    if (target.left() < visible.left()) {
        x = std::max(0.0, target.left() - kTextContainerInsetX);
    } else if (target.right() > visible.right()) {
        x = target.right() - visible.width() + kTextContainerInsetX;
    }
    if (QPointF(x, y) != visible.topLeft()) {
        scrollToOrigin(QPointF(x, y));
    }
}

void BasicEditorKeyHandlingTextView::revealRange(EditorSelection range)
{
    const QRectF start = caretRect(range.location);
    const QRectF visible = visibleContentRect();
    if (start.top() >= visible.top() && start.bottom() <= visible.bottom()) {
        scrollRangeToVisible(range);
        return;
    }
    // Off screen: the range's first line goes a third of the way down, with room for what follows.
    scrollToOrigin(QPointF(visible.left(), std::max(0.0, start.top() - visible.height() / 3.0)));
    scrollRangeToVisible(range);
}

void BasicEditorKeyHandlingTextView::scrollCaretIntoViewWithMargins()
{
    const EditorSelection selection = selectedRange();
    const qint64 index = std::min(selection.location + selection.length, textLength());
    QRectF caret;
    if (textLength() == 0) {
        caret = QRectF(0, 0, 2, kRowHeight);
    } else {
        caret = caretRect(index);
        caret.moveLeft(caret.left() - kTextContainerInsetX);
        caret.setWidth(std::max(caret.width(), 2.0));
    }
    caret.translate(kTextContainerInsetX, 0);
    const QRectF visible = visibleContentRect();
    double y = visible.top();
    if (caret.top() < visible.top() + kCaretMarginY) {
        y = caret.top() - kCaretMarginY;
    } else if (caret.bottom() > visible.bottom() - kCaretMarginY) {
        y = caret.bottom() - visible.height() + kCaretMarginY;
    }
    double x = visible.left();
    if (caret.left() < visible.left() + kCaretMarginX) {
        x = caret.left() - kCaretMarginX;
    } else if (caret.right() > visible.right() - kCaretMarginX) {
        x = caret.right() - visible.width() + kCaretMarginX;
    }
    const QSizeF document = documentSize();
    x = std::clamp(x, 0.0, std::max(0.0, document.width() - visible.width()));
    y = std::clamp(y, 0.0, std::max(0.0, document.height() - visible.height()));
    if (QPointF(x, y) != visible.topLeft()) {
        scrollToOrigin(QPointF(x, y));
    }
}

void BasicEditorKeyHandlingTextView::scrollContentsBy(int, int)
{
    viewport()->update();
    if (scrollBoundsDidChangeHandler) {
        const auto handler = scrollBoundsDidChangeHandler;
        handler();
    }
}

void BasicEditorKeyHandlingTextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (scrollBoundsDidChangeHandler) {
        const auto handler = scrollBoundsDidChangeHandler;
        handler();
    }
}

QSize BasicEditorKeyHandlingTextView::sizeHint() const
{
    return QSize(480, 320);
}

// MARK: painting

void BasicEditorKeyHandlingTextView::paintEvent(QPaintEvent* event)
{
    paintText(event);
    m_keystrokeTiming.paintEnded(m_buffer.lineCount());
}

BasicEditorKeystrokeTiming::Signature BasicEditorKeyHandlingTextView::keystrokeSignature() const
{
    const QPointF origin = scrollOrigin();
    return {m_buffer.storage().constData(), m_buffer.utf16Length(), m_anchor, m_caret, origin.x(), origin.y()};
}

void BasicEditorKeyHandlingTextView::paintText(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QPointF origin = scrollOrigin();
    const QRectF dirty = QRectF(event->rect()).translated(origin);
    const EditorSelection selection = selectedRange();
    const qint64 selectionEnd = selection.location + selection.length;
    const double height = contentHeight();
    if (dirty.top() < height) {
        qint64 line = lineAtY(std::max(dirty.top(), 0.0));
        const qint64 lineCount = m_buffer.lineCount();
        for (; line <= lineCount; ++line) {
            if (isLineHidden(line)) {
                continue;
            }
            const double top = lineTop(line);
            if (top > dirty.bottom()) {
                break;
            }
            const auto layout = layoutLine(line, true);
            const qint64 lineStart = m_buffer.lineStartOffsets()[line - 1];
            const qint64 lineLength = m_buffer.lineContentLength(line);
            const QPointF position(kTextContainerInsetX - origin.x(), top - origin.y());
            if (selection.length > 0 && selection.location <= lineStart + lineLength && selectionEnd >= lineStart) {
                const QList<Segment> rows = segments(line);
                for (qsizetype row = 0; row < rows.size() && row < layout->lineCount(); ++row) {
                    const qint64 rowStart = lineStart + rows[row].start;
                    const qint64 rowEnd = rowStart + rows[row].length;
                    const bool lastRow = row + 1 == rows.size();
                    const qint64 from = std::max(selection.location, rowStart);
                    const qint64 to = std::min(selectionEnd, rowEnd);
                    const bool pastEnd = lastRow && selectionEnd > rowEnd;
                    if (to < from || (to == from && !pastEnd)) {
                        continue;
                    }
                    const QTextLine textLine = layout->lineAt(static_cast<int>(row));
                    const double x1 = textLine.cursorToX(static_cast<int>(from - lineStart));
                    double x2 = textLine.cursorToX(static_cast<int>(to - lineStart));
                    if (pastEnd) {
                        x2 += kCharacterWidth;
                    }
                    painter.fillRect(QRectF(position.x() + x1, position.y() + static_cast<double>(row) * kRowHeight,
                                            x2 - x1, kRowHeight),
                                     m_colors.selectionColor);
                }
            }
            painter.setPen(m_colors.textForeground);
            layout->draw(&painter, position);
            if (!m_diagnosticMarks.isEmpty()) {
                paintDiagnostics(painter, line, *layout, position);
            }
        }
    }
    if (!m_diagnosticMarks.isEmpty()) {
        paintOverviewRuler(painter);
    }
    if (hasFocus() && m_caretShown && selection.length == 0 && m_editable) {
        QRectF caret = caretRect(m_caret).translated(-origin);
        if (!m_preedit.isEmpty()) {
            const QFontMetricsF metrics(m_font);
            caret.translate(metrics.horizontalAdvance(m_preedit), 0);
        }
        caret.setWidth(1.5);
        painter.fillRect(caret, m_colors.insertionPointColor);
    }
}

void BasicEditorKeyHandlingTextView::setDiagnosticMarks(QList<BasicEditorDiagnosticMark> marks)
{
    if (marks == m_diagnosticMarks) {
        return;
    }
    m_diagnosticMarks = std::move(marks);
    viewport()->update();
}

void BasicEditorKeyHandlingTextView::paintDiagnostics(QPainter& painter, qint64 line, const QTextLayout& layout,
                                                      QPointF position)
{
    const qint64 lineStart = m_buffer.lineStartOffsets()[line - 1];
    const qint64 lineEnd = lineStart + m_buffer.lineContentLength(line);
    const QList<Segment> rows = segments(line);
    for (const BasicEditorDiagnosticMark& mark : std::as_const(m_diagnosticMarks)) {
        if (mark.end < lineStart || mark.start > lineEnd || (mark.end == lineStart && mark.start < lineStart)) {
            continue;
        }
        const QColor color = mark.isError ? m_colors.diagnosticErrorColor : m_colors.diagnosticWarningColor;
        for (qsizetype row = 0; row < rows.size() && row < layout.lineCount(); ++row) {
            const qint64 rowStart = lineStart + rows[row].start;
            const qint64 rowEnd = rowStart + rows[row].length;
            const qint64 from = std::max(mark.start, rowStart);
            const qint64 to = std::min(mark.end, rowEnd);
            if (to < from || (to == from && mark.start != mark.end)) {
                continue;
            }
            const QTextLine textLine = layout.lineAt(static_cast<int>(row));
            const double x1 = textLine.cursorToX(static_cast<int>(from - lineStart));
            double x2 = textLine.cursorToX(static_cast<int>(to - lineStart));
            if (x2 - x1 < kCharacterWidth / 2) {
                // A mark of no length, or at the end of a line: one character wide.
                x2 = x1 + kCharacterWidth;
            }
            const double bottom = position.y() + static_cast<double>(row + 1) * kRowHeight;
            paintBasicEditorSquiggle(painter, position.x() + x1, position.x() + x2, bottom, color);
        }
    }
}

void BasicEditorKeyHandlingTextView::paintOverviewRuler(QPainter& painter)
{
    const double width = viewport()->width();
    const double height = viewport()->height();
    for (const BasicEditorOverviewMarker& marker :
         basicEditorOverviewMarkers(m_diagnosticMarks, m_buffer.lineCount(), height, kOverviewMarkerHeight)) {
        painter.fillRect(QRectF(width - kOverviewRulerWidth, marker.y, kOverviewRulerWidth - 1, kOverviewMarkerHeight),
                         marker.isError ? m_colors.diagnosticErrorColor : m_colors.diagnosticWarningColor);
    }
}

QString BasicEditorKeyHandlingTextView::diagnosticToolTipAt(QPointF viewportPoint) const
{
    if (m_diagnosticMarks.isEmpty()) {
        return {};
    }
    const std::optional<qint64> offset = characterIndexAt(viewportPoint + scrollOrigin());
    if (!offset) {
        return {};
    }
    // The nearest boundary may lie after the character under the pointer.
    const QRectF caret = caretRect(*offset).translated(-scrollOrigin());
    const qint64 under = caret.left() > viewportPoint.x() && *offset > 0 ? *offset - 1 : *offset;
    return basicEditorDiagnosticMessageAt(m_diagnosticMarks, under);
}

bool BasicEditorKeyHandlingTextView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = diagnosticToolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, viewport());
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void BasicEditorKeyHandlingTextView::restartCaretBlink()
{
    m_caretShown = true;
    if (hasFocus()) {
        m_caretTimer->start();
    }
    updateCaret();
}

void BasicEditorKeyHandlingTextView::updateCaret()
{
    viewport()->update();
}

void BasicEditorKeyHandlingTextView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartCaretBlink();
}

void BasicEditorKeyHandlingTextView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_caretTimer->stop();
    m_caretShown = false;
    updateCaret();
}

// MARK: editing

void BasicEditorKeyHandlingTextView::applyReplacement(qint64 location, qint64 length, const QString& text,
                                                      EditorSelection selectionAfter)
{
    const qint64 firstLine = m_buffer.position(location).line;
    const qint64 oldLastLine = m_buffer.position(location + length).line;
    QString updated = m_buffer.storage();
    updated.replace(location, length, text);
    m_buffer = m_buffer.replacing(std::move(updated), location, length, text.size());
    const qint64 newLastLine = m_buffer.position(location + text.size()).line;
    m_extents->replaceLines(m_buffer, firstLine, oldLastLine - firstLine + 1, newLastLine - firstLine + 1);
    shiftColorRuns(location, length, text.size());
    const qint64 total = textLength();
    const qint64 start = std::clamp<qint64>(selectionAfter.location, 0, total);
    const qint64 end = std::clamp<qint64>(selectionAfter.location + selectionAfter.length, start, total);
    m_anchor = start;
    m_caret = end;
    m_preferredX.reset();
    invalidateGeometry();
    restartCaretBlink();
}

void BasicEditorKeyHandlingTextView::replaceRange(qint64 location, qint64 length, const QString& text, bool isTyping)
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
    const EditorSelection after(location + text.size(), 0);
    // Typing groups as the document's history does: a keystroke joins the typing step before it when
    // it comes within the grouping interval, continues where that step left the caret, and neither of
    // them puts in a line break. Nothing else joins.
    const qint64 now = m_undoClock.isValid() ? m_undoClock.elapsed() : 0;
    EditorUndoManager::Replacement replacement{location, m_buffer.storage().mid(location, length), text};
    UndoEntry* last = m_undoStack.isEmpty() ? nullptr : &m_undoStack.last();
    const bool coalesce = isTyping && last != nullptr && m_redoStack.isEmpty() && last->isTyping
        && now - last->time <= qint64(kUndoGroupingInterval * 1000) && last->selectionAfter == before
        && !last->replacement.insertsLineBreak() && !replacement.insertsLineBreak();
    if (coalesce) {
        m_undoUnits -= last->replacement.units();
        last->replacement = EditorUndoManager::Replacement::joined(last->replacement, replacement, m_buffer.storage());
        m_undoUnits += last->replacement.units();
        last->selectionAfter = after;
        last->time = now;
    } else {
        m_undoUnits += replacement.units();
        m_undoStack.append({std::move(replacement), before, after, isTyping, now});
        dropOldestUndoEntries();
    }
    m_redoStack.clear();
    applyReplacement(location, length, text, after);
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

void BasicEditorKeyHandlingTextView::undo()
{
    if (!m_editable || m_undoStack.isEmpty()) {
        return;
    }
    const UndoEntry entry = m_undoStack.takeLast();
    m_undoUnits -= entry.replacement.units();
    applyReplacement(entry.replacement.location, entry.replacement.inserted.size(), entry.replacement.removed,
                     entry.selectionBefore);
    m_redoStack.append(entry);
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

void BasicEditorKeyHandlingTextView::redo()
{
    if (!m_editable || m_redoStack.isEmpty()) {
        return;
    }
    UndoEntry entry = m_redoStack.takeLast();
    entry.isTyping = false;
    applyReplacement(entry.replacement.location, entry.replacement.removed.size(), entry.replacement.inserted,
                     entry.selectionAfter);
    m_undoUnits += entry.replacement.units();
    m_undoStack.append(entry);
    dropOldestUndoEntries();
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

void BasicEditorKeyHandlingTextView::copy() const
{
    const QString text = selectedText();
    if (!text.isEmpty()) {
        QGuiApplication::clipboard()->setText(text);
    }
}

void BasicEditorKeyHandlingTextView::cut()
{
    if (!m_editable || selectedRange().length == 0) {
        return;
    }
    copy();
    const EditorSelection selection = selectedRange();
    replaceRange(selection.location, selection.length, QString(), false);
}

void BasicEditorKeyHandlingTextView::paste()
{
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
    const QString& text = m_buffer.storage();
    const qint64 start = std::max<qint64>(0, offset - kGraphemeWindow);
    const qint64 end = std::min<qint64>(textLength(), offset + kGraphemeWindow);
    const QString window = text.mid(start, end - start);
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
    const QString& text = m_buffer.storage();
    const qint64 start = std::max<qint64>(0, offset - kGraphemeWindow);
    const qint64 end = std::min<qint64>(textLength(), offset + kGraphemeWindow);
    const QString window = text.mid(start, end - start);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(static_cast<int>(offset - start));
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? offset + 1 : start + next;
}

qint64 BasicEditorKeyHandlingTextView::previousWordBoundary(qint64 offset) const
{
    const QString& text = m_buffer.storage();
    qint64 position = std::clamp<qint64>(offset, 0, textLength());
    while (position > 0 && !isWordCharacter(text[position - 1])) {
        --position;
    }
    while (position > 0 && isWordCharacter(text[position - 1])) {
        --position;
    }
    return position;
}

qint64 BasicEditorKeyHandlingTextView::nextWordBoundary(qint64 offset) const
{
    const QString& text = m_buffer.storage();
    const qint64 length = textLength();
    qint64 position = std::clamp<qint64>(offset, 0, length);
    while (position < length && !isWordCharacter(text[position])) {
        ++position;
    }
    while (position < length && isWordCharacter(text[position])) {
        ++position;
    }
    return position;
}

EditorSelection BasicEditorKeyHandlingTextView::wordRange(qint64 offset) const
{
    const QString& text = m_buffer.storage();
    const qint64 length = textLength();
    offset = std::clamp<qint64>(offset, 0, length);
    qint64 probe = offset;
    if (probe >= length || !isWordCharacter(text[probe])) {
        if (probe > 0 && isWordCharacter(text[probe - 1])) {
            probe -= 1;
        } else {
            const qint64 end = nextGraphemeBoundary(offset);
            return EditorSelection(offset, end - offset);
        }
    }
    qint64 start = probe;
    while (start > 0 && isWordCharacter(text[start - 1])) {
        --start;
    }
    qint64 end = probe;
    while (end < length && isWordCharacter(text[end])) {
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
    const qint64 start = m_buffer.lineStartOffsets()[line - 1];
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

// MARK: keys

bool BasicEditorKeyHandlingTextView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool editingKey = key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)
            || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Undo)
            || key->matches(QKeySequence::Redo) || key->matches(QKeySequence::SelectAll)
            || key->matches(QKeySequence::DeleteStartOfWord) || key->matches(QKeySequence::DeleteEndOfWord)
            || (!key->text().isEmpty() && key->text().at(0).isPrint()
                && !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)));
        if (editingKey || keyName(*key)) {
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void BasicEditorKeyHandlingTextView::keyPressEvent(QKeyEvent* event)
{
    m_keystrokeTiming.keyArrived(keystrokeSignature());
    handleKeyPress(event);
    m_keystrokeTiming.keyHandled(keystrokeSignature(),
                                 QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText));
}

void BasicEditorKeyHandlingTextView::handleKeyPress(QKeyEvent* event)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (const std::optional<QString> name = keyName(*event); name && onKeyDown) {
        const auto handler = onKeyDown;
        if (handler(*name, *this)) {
            scrollCaretIntoViewWithMargins();
            event->accept();
            return;
        }
    }
    if (const std::optional<QString> name = commandName(*event); name && onCommand) {
        const auto handler = onCommand;
        if (handler(*name, *this)) {
            scrollCaretIntoViewWithMargins();
            event->accept();
            return;
        }
    }
    if (handleStandardKey(event)) {
        event->accept();
        return;
    }
    event->ignore();
}

bool BasicEditorKeyHandlingTextView::handleStandardKey(QKeyEvent* event)
{
    const EditorSelection selection = selectedRange();
    const qint64 selectionEnd = selection.location + selection.length;
    const auto lineStartOf = [this](qint64 offset) {
        return m_buffer.lineStartOffsets()[m_buffer.position(offset).line - 1];
    };
    const auto lineEndOf = [this](qint64 offset) {
        const qint64 line = m_buffer.position(offset).line;
        return m_buffer.lineStartOffsets()[line - 1] + m_buffer.lineContentLength(line);
    };
    const int pageRows = std::max(1, static_cast<int>(visibleSize().height() / kRowHeight) - 1);
    const auto keepX = [this](auto motion) {
        const std::optional<double> preferred = m_preferredX;
        motion();
        m_preferredX = preferred;
    };

    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::MoveToNextChar)) {
        m_preferredX.reset();
        moveCaret(selection.length > 0 ? selectionEnd : skipHidden(nextGraphemeBoundary(m_caret), true), false);
    } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
        m_preferredX.reset();
        moveCaret(selection.length > 0 ? selection.location : skipHidden(previousGraphemeBoundary(m_caret), false),
                  false);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        m_preferredX.reset();
        moveCaret(skipHidden(nextGraphemeBoundary(m_caret), true), true);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        m_preferredX.reset();
        moveCaret(skipHidden(previousGraphemeBoundary(m_caret), false), true);
    } else if (event->matches(QKeySequence::MoveToNextWord)) {
        m_preferredX.reset();
        moveCaret(skipHidden(nextWordBoundary(m_caret), true), false);
    } else if (event->matches(QKeySequence::MoveToPreviousWord)) {
        m_preferredX.reset();
        moveCaret(skipHidden(previousWordBoundary(m_caret), false), false);
    } else if (event->matches(QKeySequence::SelectNextWord)) {
        m_preferredX.reset();
        moveCaret(skipHidden(nextWordBoundary(m_caret), true), true);
    } else if (event->matches(QKeySequence::SelectPreviousWord)) {
        m_preferredX.reset();
        moveCaret(skipHidden(previousWordBoundary(m_caret), false), true);
    } else if (event->matches(QKeySequence::MoveToStartOfLine) || event->matches(QKeySequence::MoveToStartOfBlock)) {
        m_preferredX.reset();
        moveCaret(lineStartOf(m_caret), false);
    } else if (event->matches(QKeySequence::MoveToEndOfLine) || event->matches(QKeySequence::MoveToEndOfBlock)) {
        m_preferredX.reset();
        moveCaret(lineEndOf(m_caret), false);
    } else if (event->matches(QKeySequence::SelectStartOfLine) || event->matches(QKeySequence::SelectStartOfBlock)) {
        m_preferredX.reset();
        moveCaret(lineStartOf(m_caret), true);
    } else if (event->matches(QKeySequence::SelectEndOfLine) || event->matches(QKeySequence::SelectEndOfBlock)) {
        m_preferredX.reset();
        moveCaret(lineEndOf(m_caret), true);
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        m_preferredX.reset();
        moveCaret(0, false);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        m_preferredX.reset();
        moveCaret(textLength(), false);
    } else if (event->matches(QKeySequence::SelectStartOfDocument)) {
        m_preferredX.reset();
        moveCaret(0, true);
    } else if (event->matches(QKeySequence::SelectEndOfDocument)) {
        m_preferredX.reset();
        moveCaret(textLength(), true);
    } else if (event->matches(QKeySequence::MoveToNextLine)) {
        keepX([&] { moveCaret(verticalTarget(selection.length > 0 ? selectionEnd : m_caret, 1), false); });
    } else if (event->matches(QKeySequence::MoveToPreviousLine)) {
        keepX([&] { moveCaret(verticalTarget(selection.length > 0 ? selection.location : m_caret, -1), false); });
    } else if (event->matches(QKeySequence::SelectNextLine)) {
        keepX([&] { moveCaret(verticalTarget(m_caret, 1), true); });
    } else if (event->matches(QKeySequence::SelectPreviousLine)) {
        keepX([&] { moveCaret(verticalTarget(m_caret, -1), true); });
    } else if (event->matches(QKeySequence::MoveToNextPage)) {
        keepX([&] { moveCaret(verticalTarget(m_caret, pageRows), false); });
    } else if (event->matches(QKeySequence::MoveToPreviousPage)) {
        keepX([&] { moveCaret(verticalTarget(m_caret, -pageRows), false); });
    } else if (event->matches(QKeySequence::SelectNextPage)) {
        keepX([&] { moveCaret(verticalTarget(m_caret, pageRows), true); });
    } else if (event->matches(QKeySequence::SelectPreviousPage)) {
        keepX([&] { moveCaret(verticalTarget(m_caret, -pageRows), true); });
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteBackward(true);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteForward(true);
    } else if (event->key() == Qt::Key_Backspace
               && !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        deleteBackward(false);
    } else if (event->matches(QKeySequence::Delete)) {
        deleteForward(false);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            return false;
        }
        insertText(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Tab && !(event->modifiers() & ~Qt::KeypadModifier)) {
        insertText(QStringLiteral("\t"));
    } else if (event->key() == Qt::Key_Backtab) {
        // Nothing to do without an owner that outdents.
    } else if (event->key() == Qt::Key_Escape) {
        return false;
    } else {
        const QString text = event->text();
        const bool printable = !text.isEmpty()
            && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c.isSurrogate() || c == QLatin1Char('\t'); });
        if (!printable || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            return false;
        }
        insertText(text);
    }
    return true;
}

// MARK: input methods

void BasicEditorKeyHandlingTextView::inputMethodEvent(QInputMethodEvent* event)
{
    m_keystrokeTiming.keyArrived(keystrokeSignature());
    handleInputMethod(event);
    m_keystrokeTiming.keyHandled(keystrokeSignature(), QStringLiteral("input-method"));
}

void BasicEditorKeyHandlingTextView::handleInputMethod(QInputMethodEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        EditorSelection selection = selectedRange();
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            const qint64 start = std::clamp<qint64>(m_caret + event->replacementStart(), 0, textLength());
            const qint64 length = std::clamp<qint64>(event->replacementLength(), 0, textLength() - start);
            selection = EditorSelection(start, length);
        }
        m_preedit.clear();
        replaceRange(selection.location, selection.length, commit, true);
    }
    m_preedit = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant BasicEditorKeyHandlingTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qint64 line = m_buffer.position(m_caret).line;
    const qint64 lineStart = m_buffer.lineStartOffsets()[line - 1];
    switch (query) {
    case Qt::ImEnabled:
        return m_editable;
    case Qt::ImCursorRectangle: {
        const QRectF rect = caretRect(m_caret).translated(-scrollOrigin());
        return rect.translated(viewport()->pos());
    }
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorPosition:
        return static_cast<int>(m_caret - lineStart);
    case Qt::ImAnchorPosition:
        return static_cast<int>(std::clamp<qint64>(m_anchor - lineStart, 0, m_buffer.lineContentLength(line)));
    case Qt::ImSurroundingText:
        return m_buffer.storage().mid(lineStart, m_buffer.lineContentLength(line));
    case Qt::ImCurrentSelection:
        return selectedText();
    case Qt::ImHints:
        return static_cast<int>(Qt::ImhMultiLine | Qt::ImhNoAutoUppercase);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// MARK: mouse

void BasicEditorKeyHandlingTextView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPointF point = event->position() + scrollOrigin();
    if (event->button() == Qt::LeftButton && isCommandModifier(event->modifiers())) {
        if (const std::optional<qint64> index = characterIndexAt(point)) {
            setSelectedRange(EditorSelection(*index, 0));
            if (onDefinitionRequest) {
                const auto handler = onDefinitionRequest;
                handler(*index);
            }
            event->accept();
            return;
        }
    }
    if (event->button() == Qt::LeftButton) {
        const qint64 index = skipHidden(nearestCharacterIndex(point), true);
        m_preferredX.reset();
        m_selectingWithMouse = true;
        m_selectingWords = false;
        setSelectionInternal((event->modifiers() & Qt::ShiftModifier) ? m_anchor : index, index, true);
        event->accept();
        return;
    }
    if (event->button() == Qt::MiddleButton && m_editable) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            const QString text = clipboard->text(QClipboard::Selection);
            if (!text.isEmpty()) {
                const qint64 index = nearestCharacterIndex(point);
                setSelectionInternal(index, index, true);
                insertText(text);
            }
        }
        event->accept();
        return;
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void BasicEditorKeyHandlingTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selectingWithMouse || !(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    const QPointF point = event->position() + scrollOrigin();
    const qint64 index = nearestCharacterIndex(point);
    if (m_selectingWords) {
        const EditorSelection word = wordRange(index);
        if (index < m_wordAnchorStart) {
            setSelectionInternal(m_wordAnchorEnd, word.location, true);
        } else {
            setSelectionInternal(m_wordAnchorStart, std::max(word.location + word.length, m_wordAnchorEnd), true);
        }
    } else {
        setSelectionInternal(m_anchor, index, true);
    }
    if (!viewport()->rect().contains(event->position().toPoint())) {
        scrollRangeToVisible(EditorSelection(m_caret, 0));
    }
    event->accept();
}

void BasicEditorKeyHandlingTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (QClipboard* clipboard = QGuiApplication::clipboard();
            m_selectingWithMouse && clipboard->supportsSelection() && selectedRange().length > 0) {
            clipboard->setText(selectedText(), QClipboard::Selection);
        }
        m_selectingWithMouse = false;
        m_selectingWords = false;
        event->accept();
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void BasicEditorKeyHandlingTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || isCommandModifier(event->modifiers())) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    const QPointF point = event->position() + scrollOrigin();
    const EditorSelection word = wordRange(nearestCharacterIndex(point));
    m_wordAnchorStart = word.location;
    m_wordAnchorEnd = word.location + word.length;
    m_selectingWithMouse = true;
    m_selectingWords = true;
    m_preferredX.reset();
    setSelectionInternal(m_wordAnchorStart, m_wordAnchorEnd, true);
    event->accept();
}

// MARK: context menu

std::unique_ptr<QMenu> BasicEditorKeyHandlingTextView::makeContextMenu(QPointF viewportPoint)
{
    auto menu = std::make_unique<QMenu>();
    connect(menu.get(), &QMenu::aboutToShow, menu.get(), [menu = menu.get()] { pruneMenu(*menu); });
    const std::optional<qint64> index = characterIndexAt(viewportPoint + scrollOrigin());
    if (!index) {
        return menu;
    }
    const QPointer<BasicEditorKeyHandlingTextView> self(this);
    const auto offsetOf = [self](QAction* action) -> qint64 {
        bool isNumber = false;
        const qint64 offset = action->data().toLongLong(&isNumber);
        return isNumber ? offset : (self ? self->selectedRange().location : 0);
    };
    QAction* references = new QAction(QStringLiteral("Find References"), menu.get());
    references->setData(*index);
    connect(references, &QAction::triggered, this, [self, references, offsetOf] {
        if (!self) {
            return;
        }
        const qint64 offset = offsetOf(references);
        self->setSelectedRange(EditorSelection(offset, 0));
        if (self->onReferencesRequest) {
            const auto handler = self->onReferencesRequest;
            handler(offset);
        }
    });
    QAction* definition = new QAction(QStringLiteral("Go to Definition"), menu.get());
    definition->setData(*index);
    connect(definition, &QAction::triggered, this, [self, definition, offsetOf] {
        if (!self) {
            return;
        }
        const qint64 offset = offsetOf(definition);
        self->setSelectedRange(EditorSelection(offset, 0));
        if (self->onDefinitionRequest) {
            const auto handler = self->onDefinitionRequest;
            handler(offset);
        }
    });
    menu->addAction(definition);
    menu->addAction(references);
    pruneMenu(*menu);
    return menu;
}

void BasicEditorKeyHandlingTextView::pruneMenu(QMenu& menu)
{
    for (QAction* action : menu.actions()) {
        const QString title = action->text();
        if (title == QLatin1String("AutoFill") || title == QLatin1String("Services")) {
            menu.removeAction(action);
        }
    }
    while (!menu.actions().isEmpty() && menu.actions().first()->isSeparator()) {
        menu.removeAction(menu.actions().first());
    }
    while (!menu.actions().isEmpty() && menu.actions().last()->isSeparator()) {
        menu.removeAction(menu.actions().last());
    }
}

void BasicEditorKeyHandlingTextView::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu = makeContextMenu(QPointF(event->pos()));
    if (!menu->actions().isEmpty()) {
        menu->exec(event->globalPos());
    }
    event->accept();
}

} // namespace kestrova
