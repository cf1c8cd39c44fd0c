/*
 * Turns key, input method, mouse and context menu events into caret moves, selections and edits of
 * the text view. A key press is offered first to the owner's onKeyDown, then to its onCommand, and
 * only then gets the built-in behaviour of handleStandardKey; a key nobody takes is ignored. Mouse
 * positions arrive in viewport coordinates and need scrollOrigin() added before they are matched
 * to text offsets. A press or double click sets the drag flags, which later moves read and the
 * left button's release clears. Callbacks are copied before they are called, since a handler may
 * replace the member that holds it.
 */
#include "EditorUI/BasicEditorKeyHandlingTextView.h"

#include "EditorUI/BasicEditorLineExtents.h"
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
#include <map>

namespace kestrova {

using namespace textViewDetail;

// MARK: key names

std::optional<QString> BasicEditorKeyHandlingTextView::keyName(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const int key = event.key();
    // Only the Control bit is tested, so Ctrl+Shift+Space asks for completion as well.
    if ((modifiers & Qt::ControlModifier) && key == Qt::Key_Space) {
        return QStringLiteral("completion");
    }
    // Ctrl+Shift with a letter belongs to the window (its menu keys), so the editor asks for
    // definitions and references on function keys only: F12, and Shift+F12 for references.
    if (key == Qt::Key_F12) {
        // Keypad and other bits are masked off, then the match is exact: Shift+F12 gives
        // references, while F12, Ctrl+F12 and Ctrl+Shift+F12 all give definition.
        const Qt::KeyboardModifiers considered = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
        return considered == Qt::ShiftModifier ? QStringLiteral("references") : QStringLiteral("definition");
    }
    return std::nullopt;
}

// Names the plain keys an owner may take over through onCommand. With a modifier most give no
// name, so Shift+Up skips onCommand and extends the selection in handleStandardKey.
std::optional<QString> BasicEditorKeyHandlingTextView::commandName(const QKeyEvent& event)
{
    // The keypad bit is dropped so that Enter on the keypad counts as an unmodified return.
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
        // Shift is allowed here because Shift+Tab arrives as Backtab with the Shift bit still set.
        return (modifiers & ~Qt::ShiftModifier) == Qt::NoModifier ? std::optional<QString>(QStringLiteral("backtab"))
                                                                   : std::nullopt;
    case Qt::Key_Escape:
        return modifiers == Qt::NoModifier ? std::optional<QString>(QStringLiteral("escape")) : std::nullopt;
    default:
        return std::nullopt;
    }
}

// MARK: keys

bool BasicEditorKeyHandlingTextView::event(QEvent* event)
{
    // A reveal asked for earlier is carried out once the view is shown. The base class handles the
    // show event first, and the range is copied so that the call does not depend on
    // m_pendingReveal staying set.
    if (event->type() == QEvent::Show && m_pendingReveal) {
        const bool result = QAbstractScrollArea::event(event);
        const EditorSelection pending = *m_pendingReveal;
        revealRange(pending);
        return result;
    }
    // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes the
    // key arrive as an ordinary KeyPress, so a menu or window shortcut on the same key does not
    // take it from the editor.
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
        // QWidget::event would use Tab and Backtab to move the focus, so they are passed to
        // keyPressEvent directly and never reach the base class.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Wraps handleKeyPress with the timing of the keystroke and the update of the primary selection.
// The signature taken before and after covers the buffer's revision and length, the anchor, the
// caret and the scroll position.
void BasicEditorKeyHandlingTextView::keyPressEvent(QKeyEvent* event)
{
    willTakeInput();
    m_keystrokeTiming.keyArrived(keystrokeSignature());
    // Both ends are remembered so that a key which leaves the selection alone, such as Copy, does
    // not write the primary selection again.
    const qint64 anchor = m_anchor;
    const qint64 caret = m_caret;
    handleKeyPress(event);
    // A selection made with the keys is offered as the primary selection, as one dragged out is.
    if ((m_anchor != anchor || m_caret != caret) && m_anchor != m_caret) {
        // Only platforms with a separate mouse selection, such as X11, report supportsSelection();
        // elsewhere nothing is written.
        if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && clipboard->supportsSelection()) {
            clipboard->setText(selectedText(), QClipboard::Selection);
        }
    }
    m_keystrokeTiming.keyHandled(keystrokeSignature(),
                                 QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText));
}

void BasicEditorKeyHandlingTextView::handleKeyPress(QKeyEvent* event)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (const std::optional<QString> name = keyName(*event); name && onKeyDown) {
        const auto handler = onKeyDown;
        // True means the owner has dealt with the key. False lets it go on to commandName and then
        // to the standard handling, so an owner can decline a key case by case.
        if (handler(*name, *this)) {
            // The handler may have moved the caret or changed the text, so the caret is brought
            // back into view here.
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
    // An ignored key event is passed on by Qt to the parent widget.
    event->ignore();
}

// Returns true when the key was consumed, even if it changed nothing, and false when the caller
// should ignore it. The order of the branches matters: key sequences are matched first, then
// single keys, and typed text comes last.
bool BasicEditorKeyHandlingTextView::handleStandardKey(QKeyEvent* event)
{
    const EditorSelection selection = selectedRange();
    const qint64 selectionEnd = selection.location + selection.length;
    const auto lineStartOf = [this](qint64 offset) {
        return m_buffer.lineStartOffset(m_buffer.lineNumber(offset));
    };
    // The end is the line's start plus its content length: a line starting at 10 with a content
    // length of 5 ends at 15.
    const auto lineEndOf = [this](qint64 offset) {
        const qint64 line = m_buffer.position(offset).line;
        return m_buffer.lineStartOffset(line) + m_buffer.lineContentLength(line);
    };
    // A page is one row less than the whole rows that fit. With rows 20 high and a view 405 high,
    // 20 rows fit and a page moves 19; a very low view still moves 1.
    const int pageRows = std::max(1, static_cast<int>(visibleSize().height() / kRowHeight) - 1);
    // Puts back the preferred x as it was before the motion, whatever the motion did to it.
    // Horizontal moves reset it instead.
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
        // With a selection, the key only collapses it to its end: for 5 to 9 the caret lands on 9,
        // whichever end it was at. Otherwise it moves by a whole grapheme, so a surrogate pair or
        // a combining mark is not split, and then past hidden text in the direction of travel.
        moveCaret(selection.length > 0 ? selectionEnd : skipHidden(nextGraphemeBoundary(m_caret), true), false);
    } else if (event->matches(QKeySequence::MoveToPreviousChar)) {
        m_preferredX.reset();
        // The mirror case: a selection from 5 to 9 collapses to 5.
        moveCaret(selection.length > 0 ? selection.location : skipHidden(previousGraphemeBoundary(m_caret), false),
                  false);
    } else if (event->matches(QKeySequence::SelectNextChar)) {
        m_preferredX.reset();
        // Extending starts from the caret, not from an edge of the selection, so the selection can
        // shrink as well as grow.
        moveCaret(skipHidden(nextGraphemeBoundary(m_caret), true), true);
    } else if (event->matches(QKeySequence::SelectPreviousChar)) {
        m_preferredX.reset();
        moveCaret(skipHidden(previousGraphemeBoundary(m_caret), false), true);
    } else if (event->matches(QKeySequence::MoveToNextWord)) {
        m_preferredX.reset();
        // Unlike a move by character, a word move starts from the caret even when there is a
        // selection.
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
        // This is the start of the buffer's line; on a wrapped line it is not the start of the row
        // the caret is in.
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
        // Down leaves from the end of a selection and Up from its start, whichever end the caret
        // is at. With Shift, and for pages, the caret itself is the starting point.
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
        // Shift+Backspace deletes like plain Backspace. Other modifiers are kept out by the
        // condition; the word deletions were matched above.
        deleteBackward(false);
    } else if (event->matches(QKeySequence::Delete)) {
        deleteForward(false);
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            // Left unconsumed, so that a parent widget can act on Return with one of these
            // modifiers. Shift+Return still inserts a line break.
            return false;
        }
        // The new break copies that of the caret's line, so a line ending in a carriage return and
        // line feed is split with the same pair.
        insertText(m_buffer.get().lineBreak(m_buffer.get().position(m_caret).line).toString());
    } else if (event->key() == Qt::Key_Tab && !(event->modifiers() & ~Qt::KeypadModifier)) {
        insertText(QStringLiteral("\t"));
    } else if (event->key() == Qt::Key_Backtab) {
        // Nothing to do without an owner that outdents.
    } else if (event->key() == Qt::Key_Escape) {
        // Escape is left to the parent widget when the owner's callbacks did not take it.
        return false;
    } else {
        const QString text = event->text();
        // Half of a surrogate pair is not printable by itself, so surrogates are let through
        // explicitly; without that, characters outside the basic plane could not be typed.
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
    willTakeInput();
    m_keystrokeTiming.keyArrived(keystrokeSignature());
    handleInputMethod(event);
    // Composed text has no key combination to report, so a fixed label stands in its place.
    m_keystrokeTiming.keyHandled(keystrokeSignature(), QStringLiteral("input-method"));
}

void BasicEditorKeyHandlingTextView::handleInputMethod(QInputMethodEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    // An event with an empty commit string but a replacement length is a pure deletion and must be
    // applied too.
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        EditorSelection selection = selectedRange();
        if (event->replacementLength() > 0 || event->replacementStart() != 0) {
            // The replacement start is relative to the caret: with the caret at 20, a start of -3
            // and a length of 3 replace 17 to 20. Both values are clamped, so a start of -5 with
            // the caret at 2 begins at 0.
            const qint64 start = std::clamp<qint64>(m_caret + event->replacementStart(), 0, textLength());
            const qint64 length = std::clamp<qint64>(event->replacementLength(), 0, textLength() - start);
            selection = EditorSelection(start, length);
        }
        // The composition is dropped before the text changes, so nothing that runs during the edit
        // still finds the old one.
        m_preedit.clear();
        replaceRange(selection.location, selection.length, commit, true);
    }
    // One event can commit text and begin a new composition, so this comes after the edit. The
    // composed text is held here and not in the buffer; an empty string ends the composition.
    m_preedit = event->preeditString();
    viewport()->update();
    event->accept();
}

QVariant BasicEditorKeyHandlingTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The caret's line serves as the surrounding text, and positions are counted from its start:
    // with a line starting at 100, a caret at 107 is reported as 7.
    const qint64 line = m_buffer.position(m_caret).line;
    const qint64 lineStart = m_buffer.lineStartOffset(line);
    switch (query) {
    case Qt::ImEnabled:
        return m_editable;
    case Qt::ImCursorRectangle: {
        // Goes from content to viewport coordinates by taking off the scroll origin, then to the
        // widget's own by adding the viewport's position.
        const QRectF rect = caretRect(m_caret).translated(-scrollOrigin());
        return rect.translated(viewport()->pos());
    }
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorPosition:
        return static_cast<int>(m_caret - lineStart);
    case Qt::ImAnchorPosition:
        // The anchor may be on another line and is clamped to this one. For a line at 100 with a
        // content length of 12, an anchor at 90 gives 0 and one at 130 gives 12.
        return static_cast<int>(std::clamp<qint64>(m_anchor - lineStart, 0, m_buffer.lineContentLength(line)));
    case Qt::ImSurroundingText:
        return m_buffer.mid(lineStart, m_buffer.lineContentLength(line));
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
    willTakeInput();
    setFocus(Qt::MouseFocusReason);
    const QPointF point = event->position() + scrollOrigin();
    if (event->button() == Qt::LeftButton && isCommandModifier(event->modifiers())) {
        // When no character is found at the point, the press goes on as an ordinary click.
        if (const std::optional<qint64> index = characterIndexAt(point)) {
            // The caret is moved before the handler runs, so the handler finds it at the clicked
            // place.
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
        // With Shift the old anchor stays and only the caret goes to the click; otherwise both
        // meet there, which clears the selection.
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
                // The selection is collapsed at the click first, so the pasted text goes in there
                // and does not replace what was selected.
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
        // The word first double-clicked stays selected whichever way the drag goes. If it spans 10
        // to 15, dragging left into a word at 3 to 7 sets the anchor to 15 and the caret to 3;
        // dragging right into one at 20 to 25 sets them to 10 and 25.
        if (index < m_wordAnchorStart) {
            setSelectionInternal(m_wordAnchorEnd, word.location, true);
        } else {
            setSelectionInternal(m_wordAnchorStart, std::max(word.location + word.length, m_wordAnchorEnd), true);
        }
    } else {
        setSelectionInternal(m_anchor, index, true);
    }
    // Qt keeps sending moves while the button is held, even outside the viewport, so dragging past
    // an edge scrolls the text along.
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
            // Done before the flags are cleared, since the condition needs m_selectingWithMouse to
            // tell a selecting drag from other releases, such as that of a command click.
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
    // Both ends of the word are kept for mouseMoveEvent, and the drag flags stay set, so holding
    // the button after a double click extends the selection word by word.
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
    // Entries may be added between making the menu and showing it, so it is pruned again just
    // before it opens. The menu is the connection's context, which ends the connection along with
    // the menu.
    connect(menu.get(), &QMenu::aboutToShow, menu.get(), [menu = menu.get()] { pruneMenu(*menu); });
    const std::optional<qint64> index = characterIndexAt(viewportPoint + scrollOrigin());
    if (!index) {
        // With no character under the point the menu stays empty, and contextMenuEvent then shows
        // nothing.
        return menu;
    }
    // The pointer becomes null if the view is destroyed, and each lambda checks it before use.
    const QPointer<BasicEditorKeyHandlingTextView> self(this);
    // Reads the offset stored in the action when the menu was made. If the data is no longer a
    // number, the start of the current selection is used.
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
        // The caret goes to the clicked offset before the handler is called, as for a command
        // click.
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

// Removes entries by their exact title, then the separators this may leave at either end.
// Separators between other entries stay.
void BasicEditorKeyHandlingTextView::pruneMenu(QMenu& menu)
{
    // actions() returns a list of its own, so removing entries from the menu does not disturb this
    // loop.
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
        // exec() blocks until the menu closes, so the menu and its actions outlive the choice made
        // in it.
        menu->exec(event->globalPos());
    }
    // Accepted even when no menu was shown, so the request does not travel on to a parent widget.
    event->accept();
}

} // namespace kestrova
