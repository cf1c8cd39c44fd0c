#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/EditorThemePalette.h"

#include "TestSupport/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace kestrova;
using kestrova::testing::processEvents;

namespace {

// A shown text view over a text.
struct TextViewHarness {
    std::unique_ptr<BasicEditorKeyHandlingTextView> view = std::make_unique<BasicEditorKeyHandlingTextView>();
    int textChanges = 0;

    explicit TextViewHarness(const QString& text, QSize size = QSize(400, 200))
    {
        view->setColors(EditorThemePalette::tokyoNight());
        view->setTextContainerWidth(2000);
        view->setString(text);
        view->resize(size);
        view->show();
        view->setFocus();
        view->textDidChangeHandler = [this] { ++textChanges; };
    }

    // A viewport point at the left edge of the caret position of the offset, half a row down.
    QPoint pointAt(qint64 offset, double dx = 1) const
    {
        const QRectF caret = view->caretRect(offset).translated(-view->scrollOrigin());
        return QPoint(static_cast<int>(caret.left() + dx), static_cast<int>(caret.center().y()));
    }
    void click(QPoint point, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, point);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(view.get(), static_cast<Qt::Key>(key), modifiers); }
};

QStringList titles(const QMenu& menu)
{
    QStringList result;
    for (const QAction* action : menu.actions()) {
        result.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return result;
}

} // namespace

// MARK: the text view

TEST(BasicEditorKeyHandlingTextViewUiTest, ClicksMapToUtf16OffsetsAcrossAstralCharactersAndTabs)
{
    // A tab, "a", a two-unit emoji, "b", "c"; the second line starts at 7.
    TextViewHarness harness(QStringLiteral("\ta\U0001F600bc\nxy"));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    for (const qint64 offset : {0, 1, 2, 4, 5, 6, 7, 8, 9}) {
        harness.click(harness.pointAt(offset));
        EXPECT_EQ(view.caretOffset(), offset) << "offset " << offset;
    }
    // Inside the emoji the caret lands on one of its edges, never between its two units.
    const QPoint left = harness.pointAt(2, 0);
    const QPoint right = harness.pointAt(4, 0);
    for (int x = left.x() + 1; x < right.x(); ++x) {
        harness.click(QPoint(x, left.y()));
        EXPECT_TRUE(view.caretOffset() == 2 || view.caretOffset() == 4) << "x " << x;
    }
    // The tab is wider than one character cell.
    EXPECT_GT(view.caretRect(1).left() - view.caretRect(0).left(), 2 * BasicEditorKeyHandlingTextView::kCharacterWidth);
    // Left of the text the caret goes to the line start; below the last line, to the nearest column.
    harness.click(QPoint(2, harness.pointAt(8).y()));
    EXPECT_EQ(view.caretOffset(), 7);
    harness.click(QPoint(harness.pointAt(8).x(), 150));
    EXPECT_EQ(view.caretOffset(), 8);
    // Shift-click extends from the anchor.
    harness.click(harness.pointAt(4));
    harness.click(harness.pointAt(8), Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), EditorSelection(4, 4));
}

TEST(BasicEditorKeyHandlingTextViewUiTest, DeletingRemovesWholeCharactersAndUndoRestoresExactText)
{
    const QString original = QStringLiteral("ab\U0001F600\r\ncd");
    TextViewHarness harness(original);
    BasicEditorKeyHandlingTextView& view = *harness.view;

    view.setSelectedRange(EditorSelection(4, 0));
    harness.key(Qt::Key_Backspace);
    EXPECT_EQ(view.string(), QStringLiteral("ab\r\ncd"));
    // CRLF is one line break: Delete removes both units.
    view.setSelectedRange(EditorSelection(2, 0));
    harness.key(Qt::Key_Delete);
    EXPECT_EQ(view.string(), QStringLiteral("abcd"));
    EXPECT_EQ(view.buffer().lineCount(), 1);

    // Deleting by key at one place is typing: both deletions undo as one step.
    harness.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), original);
    EXPECT_EQ(view.selectedRange(), EditorSelection(4, 0));
    harness.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.string(), QStringLiteral("abcd"));

    // A run of typing undoes as one step; each keystroke is reported.
    const int before = harness.textChanges;
    view.setSelectedRange(EditorSelection(0, 0));
    QTest::keyClicks(harness.view.get(), QStringLiteral("hey"));
    EXPECT_EQ(view.string(), QStringLiteral("heyabcd"));
    EXPECT_EQ(harness.textChanges, before + 3);
    harness.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("abcd"));

    // Nothing changes a read-only view.
    view.setEditable(false);
    QTest::keyClicks(harness.view.get(), QStringLiteral("q"));
    harness.key(Qt::Key_Backspace);
    harness.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(view.string(), QStringLiteral("abcd"));
}

// A view holding the keys shows where they act, whether it takes edits or not (a comparison, a
// file that may not be written): the caret is drawn, and the keys that read the text work.
TEST(BasicEditorKeyHandlingTextViewUiTest, AViewWithTheKeysShowsItsCaretEditableOrNot)
{
    const QColor caretColor = EditorThemePalette::tokyoNight().insertionPointColor;
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "read-only");
        TextViewHarness harness(QStringLiteral("abc\n\ndef"));
        BasicEditorKeyHandlingTextView& view = *harness.view;
        view.setEditable(editable);
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
        // On the empty line, where nothing else is drawn.
        view.setSelectedRange(EditorSelection(4, 0));
        const auto caretDrawn = [&] {
            const QImage image = view.viewport()->grab().toImage();
            const QRectF caret = view.caretRect(4).translated(-view.scrollOrigin());
            const int y = static_cast<int>(caret.center().y() * image.devicePixelRatio());
            for (int x = static_cast<int>(caret.left()) - 1; x <= static_cast<int>(caret.right()) + 1; ++x) {
                const QColor pixel = image.pixelColor(static_cast<int>(x * image.devicePixelRatio()), y);
                if (std::abs(pixel.red() - caretColor.red()) < 40 && std::abs(pixel.green() - caretColor.green()) < 40
                    && std::abs(pixel.blue() - caretColor.blue()) < 40) {
                    return true;
                }
            }
            return false;
        };
        // It blinks: drawn at some moment while the view has the keys.
        EXPECT_TRUE(kestrova::testing::waitUntil(caretDrawn, std::chrono::seconds(5)));

        // The arrows move it, with Shift they select, and the selection is copied.
        harness.key(Qt::Key_Down);
        EXPECT_EQ(view.selectedRange(), EditorSelection(5, 0));
        harness.key(Qt::Key_End, Qt::ShiftModifier);
        EXPECT_EQ(view.selectedRange(), EditorSelection(5, 3));
        harness.key(Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("def"));
        harness.key(Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(view.selectedRange(), EditorSelection(0, 8));

        // Without the keys, no caret.
        view.setSelectedRange(EditorSelection(4, 0));
        view.clearFocus();
        processEvents();
        EXPECT_FALSE(caretDrawn());
    }
}

// Undo steps follow the document's grouping: a line break ends a run of typing and the keystroke
// after it starts another; typing somewhere else starts another; a paste is a step of its own.
TEST(BasicEditorKeyHandlingTextViewUiTest, UndoStepsSplitAtLineBreaksAndCaretMoves)
{
    TextViewHarness harness(QStringLiteral("xy"));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    view.setSelectedRange(EditorSelection(1, 0));
    QTest::keyClicks(harness.view.get(), QStringLiteral("ab"));
    harness.key(Qt::Key_Return);
    QTest::keyClicks(harness.view.get(), QStringLiteral("cd"));
    harness.key(Qt::Key_Backspace);
    view.setSelectedRange(EditorSelection(0, 0));
    QTest::keyClicks(harness.view.get(), QStringLiteral("ef"));
    const QString typed = view.string();
    EXPECT_EQ(typed, QStringLiteral("efxab\ncy"));

    const QStringList steps = {QStringLiteral("xab\ncy"), QStringLiteral("xab\ny"), QStringLiteral("xaby"),
                               QStringLiteral("xy")};
    for (const QString& expected : steps) {
        harness.key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(view.string(), expected);
    }
    EXPECT_FALSE(view.canUndo());
    for (int i = 0; i < steps.size(); ++i) {
        harness.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }
    EXPECT_EQ(view.string(), typed);
}

TEST(BasicEditorKeyHandlingTextViewUiTest, SelectionKeysAndTheClipboardKeepLineBreaksAndSpecialSpaces)
{
    const QString text = QStringLiteral("one\r\ntwo\u00A0\u2028three\rfour\nfive");
    TextViewHarness harness(text);
    BasicEditorKeyHandlingTextView& view = *harness.view;
    // U+2028 does not break a line; CR, CRLF and LF do.
    EXPECT_EQ(view.buffer().lineCount(), 4);

    harness.key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(view.selectedRange(), EditorSelection(0, 3));
    harness.key(Qt::Key_Right);
    EXPECT_EQ(view.selectedRange(), EditorSelection(3, 0));
    harness.key(Qt::Key_Right);
    EXPECT_EQ(view.caretOffset(), 5);
    harness.key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(view.caretOffset(), 8);
    harness.key(Qt::Key_Down);
    EXPECT_EQ(view.buffer().position(view.caretOffset()).line, 3);

    harness.key(Qt::Key_A, Qt::ControlModifier);
    harness.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);

    QGuiApplication::clipboard()->setText(QStringLiteral("X\r\nY\u00A0"));
    harness.key(Qt::Key_End, Qt::ControlModifier);
    harness.key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(view.string(), text + QStringLiteral("X\r\nY\u00A0"));

    harness.key(Qt::Key_Home, Qt::ControlModifier);
    harness.key(Qt::Key_Right, Qt::ShiftModifier);
    harness.key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("o"));
    EXPECT_TRUE(view.string().startsWith(QStringLiteral("ne\r\n")));
}

TEST(BasicEditorKeyHandlingTextViewUiTest, KeyEventsAreNamedForTheOwner)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::optional<QString> keyName;
        std::optional<QString> commandName;
    };
    const Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::ShiftModifier;
    const QList<Case> cases{
        {Qt::Key_Space, Qt::ControlModifier, QStringLiteral("completion"), std::nullopt},
        {Qt::Key_F12, Qt::NoModifier, QStringLiteral("definition"), std::nullopt},
        {Qt::Key_F12, Qt::ShiftModifier, QStringLiteral("references"), std::nullopt},
        {Qt::Key_F12, Qt::AltModifier, QStringLiteral("definition"), std::nullopt},
        // Ctrl+Shift letters are the window's keys, with or without Alt.
        {Qt::Key_B, command, std::nullopt, std::nullopt},
        {Qt::Key_T, command, std::nullopt, std::nullopt},
        {Qt::Key_T, command | Qt::AltModifier, std::nullopt, std::nullopt},
        {Qt::Key_B, Qt::ControlModifier, std::nullopt, std::nullopt},
        {Qt::Key_Space, Qt::NoModifier, std::nullopt, std::nullopt},
        {Qt::Key_Up, Qt::NoModifier, std::nullopt, QStringLiteral("up")},
        {Qt::Key_Down, Qt::NoModifier, std::nullopt, QStringLiteral("down")},
        {Qt::Key_Down, Qt::ShiftModifier, std::nullopt, std::nullopt},
        {Qt::Key_Return, Qt::NoModifier, std::nullopt, QStringLiteral("return")},
        {Qt::Key_Enter, Qt::KeypadModifier, std::nullopt, QStringLiteral("return")},
        {Qt::Key_Tab, Qt::NoModifier, std::nullopt, QStringLiteral("tab")},
        {Qt::Key_Backtab, Qt::ShiftModifier, std::nullopt, QStringLiteral("backtab")},
        {Qt::Key_Escape, Qt::NoModifier, std::nullopt, QStringLiteral("escape")},
        {Qt::Key_Left, Qt::NoModifier, std::nullopt, std::nullopt},
    };
    for (const Case& item : cases) {
        const QKeyEvent event(QEvent::KeyPress, item.key, item.modifiers);
        EXPECT_EQ(BasicEditorKeyHandlingTextView::keyName(event), item.keyName) << item.key;
        EXPECT_EQ(BasicEditorKeyHandlingTextView::commandName(event), item.commandName) << item.key;
    }
}

TEST(BasicEditorKeyHandlingTextViewUiTest, NamedKeysReachTheOwnerBeforeTheDefaultHandling)
{
    TextViewHarness harness(QStringLiteral("ab\ncd"));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    QStringList offered;
    bool handle = false;
    view.onKeyDown = [&](const QString& name, BasicEditorKeyHandlingTextView&) {
        offered.append(QStringLiteral("key:") + name);
        return true;
    };
    view.onCommand = [&](const QString& name, BasicEditorKeyHandlingTextView&) {
        offered.append(QStringLiteral("command:") + name);
        return handle;
    };
    view.setSelectedRange(EditorSelection(4, 0));
    harness.key(Qt::Key_Space, Qt::ControlModifier);
    harness.key(Qt::Key_Up);
    EXPECT_EQ(view.caretOffset(), 1);
    harness.key(Qt::Key_Return);
    EXPECT_EQ(view.string(), QStringLiteral("a\nb\ncd"));
    handle = true;
    harness.key(Qt::Key_Tab);
    EXPECT_EQ(view.string(), QStringLiteral("a\nb\ncd"));
    EXPECT_EQ(offered, QStringList({QStringLiteral("key:completion"), QStringLiteral("command:up"),
                                    QStringLiteral("command:return"), QStringLiteral("command:tab")}));
}

TEST(BasicEditorKeyHandlingTextViewUiTest, ContextMenuOffersDefinitionAndReferencesAtTheClickedCharacter)
{
    TextViewHarness harness(QStringLiteral("alpha beta\ngamma"));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    QList<qint64> definitions;
    QList<qint64> references;
    view.onDefinitionRequest = [&](qint64 offset) { definitions.append(offset); };
    view.onReferencesRequest = [&](qint64 offset) { references.append(offset); };

    auto menu = view.makeContextMenu(harness.pointAt(7));
    ASSERT_EQ(titles(*menu), QStringList({QStringLiteral("Go to Definition"), QStringLiteral("Find References")}));
    menu->actions().at(0)->trigger();
    EXPECT_EQ(definitions, QList<qint64>{7});
    EXPECT_EQ(view.selectedRange(), EditorSelection(7, 0));
    menu->actions().at(1)->trigger();
    EXPECT_EQ(references, QList<qint64>{7});

    // Below the last line: the nearest character; left of the text: no menu items.
    menu = view.makeContextMenu(QPointF(harness.pointAt(14).x(), 150));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->data().toLongLong(), 14);
    EXPECT_TRUE(view.makeContextMenu(QPointF(4, 5))->actions().isEmpty());
}

TEST(BasicEditorKeyHandlingTextViewUiTest, PruningDropsServiceItemsAndOuterSeparators)
{
    struct Case {
        QStringList items;
        QStringList expected;
    };
    const QList<Case> cases{
        {{"-", "Services", "Go", "-", "AutoFill", "Find", "-"}, {"Go", "-", "Find"}},
        {{"AutoFill", "-", "-"}, {}},
        {{"Go", "Find"}, {"Go", "Find"}},
    };
    for (const Case& item : cases) {
        QMenu menu;
        for (const QString& title : item.items) {
            if (title == QLatin1String("-")) {
                menu.addSeparator();
            } else {
                menu.addAction(title);
            }
        }
        BasicEditorKeyHandlingTextView::pruneMenu(menu);
        EXPECT_EQ(titles(menu), item.expected) << item.items.join(',').toStdString();
    }
}

TEST(BasicEditorKeyHandlingTextViewUiTest, CommandClickAsksForTheDefinitionOnlyOnTheText)
{
    TextViewHarness harness(QStringLiteral("value = other;"));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    QList<qint64> definitions;
    view.onDefinitionRequest = [&](qint64 offset) { definitions.append(offset); };
    const Qt::KeyboardModifiers command = Qt::ControlModifier | Qt::ShiftModifier;

    harness.click(harness.pointAt(9), command);
    EXPECT_EQ(definitions, QList<qint64>{9});
    EXPECT_EQ(view.selectedRange(), EditorSelection(9, 0));
    // Left of the text container it is a plain click.
    harness.click(QPoint(3, harness.pointAt(0).y()), command);
    EXPECT_EQ(definitions, QList<qint64>{9});
    EXPECT_EQ(view.caretOffset(), 0);
}

TEST(BasicEditorKeyHandlingTextViewUiTest, WrappedRowsMatchTheGutterAndFoldedLinesTakeNoRoom)
{
    const QList<qint64> lengths{0, 29, 45, 100};
    QStringList lines;
    for (const qint64 length : lengths) {
        lines.append(QString(length, QLatin1Char('w')));
    }
    TextViewHarness harness(lines.join(QLatin1Char('\n')));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    view.setLayoutMode(EditorLineLayoutMode::fullLineWidth);
    view.setTextContainerWidth(234);
    // What the gutter is given: each line's rows, one after the other.
    const QList<double> gutterHeights = view.lineRowHeights();
    ASSERT_EQ(gutterHeights.size(), 4);
    double top = 0;
    for (qint64 line = 1; line <= 4; ++line) {
        EXPECT_EQ(view.rowCount(line) * 18, gutterHeights[line - 1]) << "line " << line;
        EXPECT_EQ(view.lineTop(line), top) << "line " << line;
        top += gutterHeights[line - 1];
    }
    EXPECT_EQ(view.contentHeight(), top);
    EXPECT_EQ(view.rowCount(1), 1);
    EXPECT_GE(view.rowCount(4), 3);
    // A click on the second row of line 3 lands on that row.
    ASSERT_EQ(view.rowCount(3), 2);
    harness.click(QPoint(20, static_cast<int>(view.lineTop(3) + 18 + 9)));
    const qint64 line3 = 1 + 29 + 1;
    EXPECT_GE(view.caretOffset(), line3 + 45 / 2);
    EXPECT_EQ(view.caretRect(view.caretOffset()).top(), view.lineTop(3) + 18);

    // Fold lines 2...3 (after the first): line 4 moves up under line 1, arrows step over the fold.
    view.setLayoutMode(EditorLineLayoutMode::horizontalScroll);
    view.setFoldedRanges({FoldingRange(1, 3, FoldingRange::Kind::braces)});
    EXPECT_EQ(view.lineTop(4), 18);
    EXPECT_EQ(view.contentHeight(), 36);
    harness.click(QPoint(20, 27));
    EXPECT_EQ(view.buffer().position(view.caretOffset()).line, 4);
    view.setSelectedRange(EditorSelection(0, 0));
    harness.key(Qt::Key_Right);
    EXPECT_EQ(view.buffer().position(view.caretOffset()).line, 4);
    harness.key(Qt::Key_Left);
    EXPECT_EQ(view.caretOffset(), 0);
}

TEST(BasicEditorKeyHandlingTextViewUiTest, InputMethodCommitsAreInsertedAndPreeditIsNot)
{
    TextViewHarness harness(QStringLiteral("ab"));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    view.setSelectedRange(EditorSelection(1, 0));
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QApplication::sendEvent(&view, &preedit);
    EXPECT_EQ(view.string(), QStringLiteral("ab"));
    EXPECT_EQ(view.preeditText(), QStringLiteral("ni"));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4F60"));
    QApplication::sendEvent(&view, &commit);
    EXPECT_EQ(view.string(), QStringLiteral("a\u4F60b"));
    EXPECT_EQ(view.preeditText(), QString());
    EXPECT_EQ(view.caretOffset(), 2);
    EXPECT_EQ(harness.textChanges, 1);
}

TEST(BasicEditorKeyHandlingTextViewUiTest, DoubleClickSelectsAWordAndDraggingExtends)
{
    TextViewHarness harness(QStringLiteral("first second_word third"));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, harness.pointAt(9));
    EXPECT_EQ(view.selectedRange(), EditorSelection(6, 11));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, harness.pointAt(9));

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, harness.pointAt(2));
    QTest::mouseMove(view.viewport(), harness.pointAt(20));
    QMouseEvent drag(QEvent::MouseMove, QPointF(harness.pointAt(20)), view.viewport()->mapToGlobal(QPointF(harness.pointAt(20))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drag);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, harness.pointAt(20));
    EXPECT_EQ(view.selectedRange(), EditorSelection(2, 18));
}

TEST(BasicEditorKeyHandlingTextViewUiTest, LaterTokensPaintOverEarlierOnesAndARefreshReplacesItsSpan)
{
    TextViewHarness harness(QStringLiteral("// Alpha beta\nint x;\n"));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    const QColor base = view.colors().textForeground;
    const auto range = [](int start, int length, QColor color) {
        QTextCharFormat format;
        format.setForeground(color);
        return QTextLayout::FormatRange{start, length, format};
    };
    const QColor comment(1, 2, 3);
    const QColor type(4, 5, 6);
    view.applySyntaxFormats({0, 14}, {range(0, 14, base), range(0, 13, comment), range(3, 5, type)});
    EXPECT_EQ(view.foregroundAt(0), comment);
    EXPECT_EQ(view.foregroundAt(4), type);
    EXPECT_EQ(view.foregroundAt(9), comment);
    EXPECT_EQ(view.foregroundAt(13), base);
    view.applySyntaxFormats({0, 14}, {range(0, 14, base), range(3, 5, type), range(0, 13, comment)});
    EXPECT_EQ(view.foregroundAt(4), comment);

    // A later refresh of the second line leaves the first alone; one of the first line clears it.
    view.applySyntaxFormats({14, 7}, {range(14, 7, base), range(14, 3, type)});
    EXPECT_EQ(view.foregroundAt(4), comment);
    EXPECT_EQ(view.foregroundAt(15), type);
    view.applySyntaxFormats({0, 14}, {range(0, 14, base)});
    EXPECT_EQ(view.foregroundAt(4), base);
    EXPECT_EQ(view.foregroundAt(15), type);
    // An edit before a run moves it with its text.
    view.setSelectedRange(EditorSelection(0, 0));
    QTest::keyClicks(harness.view.get(), QStringLiteral("ab"));
    EXPECT_EQ(view.foregroundAt(17), type);
    EXPECT_EQ(view.foregroundAt(15), base);
}


// A navigation target off screen comes to rest a third of the way down, not at the bottom edge; one
// on screen leaves the view where it is.
TEST(BasicEditorKeyHandlingTextViewUiTest, RevealingARangeOffScreenPutsItAThirdFromTheTop)
{
    QStringList lines;
    for (int line = 1; line <= 300; ++line) {
        lines.append(QStringLiteral("line %1").arg(line));
    }
    TextViewHarness harness(lines.join(u'\n'), QSize(400, 360));
    BasicEditorKeyHandlingTextView& view = *harness.view;
    const qint64 target = view.buffer().offset(EditorPosition(150, 1));
    view.revealRange(EditorSelection(target, 4));
    const double visibleHeight = view.visibleContentRect().height();
    const double offsetFromTop = view.lineTop(150) - view.scrollOrigin().y();
    EXPECT_NEAR(offsetFromTop, visibleHeight / 3.0, BasicEditorKeyHandlingTextView::kRowHeight);

    const QPointF origin = view.scrollOrigin();
    view.revealRange(EditorSelection(view.buffer().offset(EditorPosition(152, 1)), 0));
    EXPECT_EQ(view.scrollOrigin(), origin);

    // Near the end the view cannot scroll further: the last line is shown, at the bottom.
    view.revealRange(EditorSelection(view.buffer().offset(EditorPosition(300, 1)), 0));
    EXPECT_LE(view.lineTop(300) + BasicEditorKeyHandlingTextView::kRowHeight,
              view.scrollOrigin().y() + view.visibleContentRect().height() + 0.5);
}

// A file just opened is asked to reveal its target before it has a size: the reveal waits for the
// real one instead of putting the line at the top edge, scrolled sideways past its start.
TEST(BasicEditorKeyHandlingTextViewUiTest, ARangeRevealedBeforeTheViewHasASizeIsRevealedOnceItHasOne)
{
    QStringList lines;
    for (int line = 1; line <= 300; ++line) {
        lines.append(line == 200 ? QString(150, QLatin1Char(' ')) + QStringLiteral("match here") : QStringLiteral("line"));
    }
    BasicEditorKeyHandlingTextView view;
    view.setColors(EditorThemePalette::tokyoNight());
    view.setString(lines.join(u'\n'));
    view.resize(0, 0);
    const qint64 target = view.buffer().offset(EditorPosition(200, 151));
    view.setSelectedRange(EditorSelection(target, 5));
    view.revealRange(EditorSelection(target, 5));
    EXPECT_EQ(view.scrollOrigin(), QPointF(0, 0)) << "nothing moves without a size";

    view.resize(500, 360);
    view.show();
    processEvents();
    const QRectF visible = view.visibleContentRect();
    const QRectF start = view.caretRect(target);
    const QRectF end = view.caretRect(target + 5);
    EXPECT_NEAR(start.top() - visible.top(), visible.height() / 3.0, BasicEditorKeyHandlingTextView::kRowHeight);
    EXPECT_GE(start.left(), visible.left());
    EXPECT_LE(end.right(), visible.right());
    EXPECT_GT(visible.left(), 0);
    EXPECT_GE(start.left() - visible.left(), visible.width() / 4) << "the text before it in view, not flush at the edge";
}

// A view narrowed with the caret at the end of a long line follows the caret sideways; given the room
// back (a split closed, the window or a divider widened, in one step or many), it scrolls back left as
// far as the caret stays in sight, and all the way when the lines shown fit.
TEST(BasicEditorKeyHandlingTextViewUiTest, WideningScrollsBackLeftAsFarAsTheCaretStaysInSight)
{
    const QString longLine = QStringLiteral("x").repeated(90) + QStringLiteral("END");
    // The widest line lies out of sight, so the scrollable width outlasts every line shown.
    const QString text = longLine + QStringLiteral("\nshort\n") + QStringLiteral("tail\n").repeated(40)
                         + QStringLiteral("w").repeated(300) + QStringLiteral("\n") + QStringLiteral("tail\n").repeated(40);
    struct Case {
        const char* name;
        int widenedTo;
        int steps;        // widening in steps of equal size, as a dragged divider does
        bool caretOffLine; // the caret moved off the long line (to a short one) before widening
        bool scrolledDown; // the long line scrolled out of sight before widening
        bool backToTheStart;
    };
    const Case cases[] = {
        {"back to a width the long line still overflows", 420, 1, false, false, false},
        {"dragged back in steps", 420, 12, false, false, false},
        {"to a width the long line fits in", 1400, 1, false, false, true},
        {"caret on a short line", 420, 1, true, false, true},
        {"long line out of sight, short lines shown", 420, 1, true, true, true},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        TextViewHarness harness(text, QSize(420, 200));
        BasicEditorKeyHandlingTextView& view = *harness.view;
        view.setSelectedRange(EditorSelection(longLine.size(), 0));
        view.scrollCaretIntoViewWithMargins();
        view.resize(220, 200);
        processEvents();
        view.scrollCaretIntoViewWithMargins();
        const int narrowedOrigin = view.horizontalScrollBar()->value();
        ASSERT_GT(narrowedOrigin, 0);
        if (item.caretOffLine) {
            view.setSelectedRange(EditorSelection(longLine.size() + 3, 0));
        }
        if (item.scrolledDown) {
            view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
            ASSERT_GT(view.lineAtY(view.scrollOrigin().y()), 2);
        }
        const int from = view.width();
        for (int step = 1; step <= item.steps; ++step) {
            view.resize(from + (item.widenedTo - from) * step / item.steps, 200);
            processEvents();
        }
        const int origin = view.horizontalScrollBar()->value();
        const QRectF visible = view.visibleContentRect();
        const QRectF caret = view.caretRect(view.caretOffset());
        if (item.backToTheStart) {
            EXPECT_EQ(origin, 0);
        } else {
            // As far left as keeps the caret inside the right margin, and no further.
            EXPECT_LT(origin, narrowedOrigin);
            EXPECT_GT(origin, 0);
            EXPECT_LE(caret.right(), visible.right());
            EXPECT_GT(caret.right(), visible.right() - 2 * BasicEditorKeyHandlingTextView::kCaretMarginX);
        }
    }
}
