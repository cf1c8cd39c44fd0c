/*
 * Keeps the text, the selection and the undo history of an editor scroll area in step. The
 * selection is a pair of UTF-16 offsets, m_anchor and m_caret, which may stand in either order. A
 * whole new text goes through adoptBuffer, which drops what was tied to the old one, while a known
 * change goes through applyReplacement. Setters that affect the layout end in invalidateGeometry,
 * and those that affect only the look repaint the viewport.
 */
#include "EditorUI/BasicEditorKeyHandlingTextView.h"

#include "EditorUI/BasicEditorLineExtents.h"
#include "EditorUI/BasicEditorLineLayoutCache.h"
#include "EditorUI/BasicEditorTextMetrics.h"
#include "EditorUI/BasicEditorTextViewSupport.h"

#include "Shell/ShellSlimScrollBar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kestrova {

using namespace textViewDetail;

BasicEditorKeyHandlingTextView::BasicEditorKeyHandlingTextView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_font(basicEditorTextFont())
    , m_extents(std::make_unique<BasicEditorLineExtents>(m_font))
    , m_lineLayouts(std::make_unique<BasicEditorLineLayoutCache>())
    , m_caretTimer(new QTimer(this))
{
    // Undo entries take their time from this clock.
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
    // Passing this as the context ends the connection when the view is destroyed.
    connect(m_caretTimer, &QTimer::timeout, this, [this] {
        m_caretShown = !m_caretShown;
        updateBlinkingCaret();
    });
    updateScrollBars();
}

// Defined here, where the types held by the unique pointers are complete, as their deletion
// requires.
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

// Swaps in another buffer with the same text and leaves caret, undo history and measurements
// alone. False means that nothing changed: the buffer is null, is already in use or holds a
// different text.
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
    // Measuring a large text at once would block the interface, so from this line count on it runs
    // in the background and the callback collects the result.
    if (m_buffer.lineCount() >= BasicEditorLineExtents::kBackgroundLines) {
        // The window goes on being drawn while the lines are measured; the scroll range follows them.
        m_extents->measureInBackground(m_buffer, this, [this] {
            m_extents->takeMeasured(m_buffer);
            updateScrollBars();
            viewport()->update();
        });
    } else {
        m_extents->reset(m_buffer);
    }
    const qint64 length = m_buffer.utf16Length();
    // Offsets past the end of the new text move to its end: a caret at 40 in a text of 25 units
    // becomes 25.
    m_anchor = std::clamp<qint64>(m_anchor, 0, length);
    m_caret = std::clamp<qint64>(m_caret, 0, length);
    m_preferredX.reset();
    // The entries hold offsets and removed text of the old buffer and could not be applied to the
    // new one.
    m_undoStack.clear();
    m_redoStack.clear();
    m_undoUnits = 0;
    m_colorRuns.clear();
    invalidateGeometry();
}

// Takes over a buffer in which the edit has already been made. The checks cover the range, the
// resulting length and the inserted part: replacing 3 units by 5 in a text of 10 must give 12. The
// rest of the text is not compared, so the caller must pass a buffer that differs in this edit
// alone.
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
        // Called through a copy, so a handler that replaces itself does not destroy the function
        // being run.
        const auto handler = willTakeInputHandler;
        handler();
    }
}

// Reduces the change to one replacement by cutting off the common start and end. From "abcd" to
// "abXd" the prefix is 2 and the suffix 1, so "c" at offset 2 is replaced by "X". Equal texts
// leave no undo entry.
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
    // The suffix may not reach into the prefix. From "aa" to "aaa" the prefix is 2, which leaves a
    // suffix of 0 and an insertion of "a" at 2; an overlap would make the lengths below negative.
    while (suffix < oldLength - prefix && suffix < newLength - prefix
           && old[oldLength - 1 - suffix] == text[newLength - 1 - suffix]) {
        ++suffix;
    }
    UndoEntry entry;
    entry.replacement = {prefix, old.mid(prefix, oldLength - prefix - suffix), text.mid(prefix, newLength - prefix - suffix)};
    entry.selectionBefore = selectedRange();
    entry.selectionAfter = EditorSelection(prefix + entry.replacement.inserted.size(), 0);
    entry.time = m_undoClock.isValid() ? m_undoClock.elapsed() : 0;
    // Copied because the entry may be moved into the undo stack before the replacement is applied.
    const EditorUndoManager::Replacement replacement = entry.replacement;
    // With a history handler set, this view's own stacks are left untouched.
    if (!historyHandler) {
        m_undoUnits += replacement.units();
        m_undoStack.append(std::move(entry));
        dropOldestUndoEntries();
        // Redo entries describe a text that this edit has just replaced.
        m_redoStack.clear();
    }
    const qint64 caret = m_caret;
    // The live caret keeps its old offset, cut to the new length, while the undo entry records a
    // caret behind the inserted text.
    applyReplacement(replacement.location, replacement.removed.size(), replacement.inserted,
                     EditorSelection(std::min(caret, newLength), 0));
}

EditorSelection BasicEditorKeyHandlingTextView::selectedRange() const
{
    // Puts a backward selection in order: anchor 9 and caret 4 give location 4 and length 5.
    return EditorSelection(std::min(m_anchor, m_caret), std::abs(m_caret - m_anchor));
}

void BasicEditorKeyHandlingTextView::setSelectedRange(EditorSelection selection)
{
    const qint64 length = textLength();
    const qint64 location = std::clamp<qint64>(selection.location, 0, length);
    // The length is cut after the location: in a text of 10 units, location 8 with length 5
    // selects 2.
    const qint64 selected = std::clamp<qint64>(selection.length, 0, length - location);
    m_preferredX.reset();
    setSelectionInternal(location, location + selected, true);
}

// Stores the offsets as given, so callers must pass values within the text. With notify set, the
// handler runs even when the selection has not changed.
void BasicEditorKeyHandlingTextView::setSelectionInternal(qint64 anchor, qint64 caret, bool notify)
{
    const bool changed = anchor != m_anchor || caret != m_caret;
    const qint64 oldAnchor = m_anchor;
    const qint64 oldCaret = m_caret;
    m_anchor = anchor;
    m_caret = caret;
    if (changed) {
        // Fills the separate selection clipboard, on platforms that have one, and only for a
        // non-empty selection made with the mouse.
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
        // Text still being composed by an input method cannot be committed to a read-only view.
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

// Values below 1 become 1. The width is stored in either mode but affects the layout only in
// fullLineWidth, and a later switch of mode lays the text out again with the stored value.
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
    // An equal list is ignored, which spares a new layout when a render hands over the same folds.
    if (ranges == m_foldedRanges) {
        return;
    }
    m_foldedRanges = ranges;
    invalidateGeometry();
}

void BasicEditorKeyHandlingTextView::setColors(const EditorThemePalette& colors)
{
    m_colors = colors;
    // Colours do not move any text, so a repaint is enough.
    viewport()->update();
}

} // namespace kestrova
