#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorUI/BasicEditorContent.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorSyncedGutterColumn.h"
#include "EditorUI/TavikTextEditor.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QBackingStore>
#include <QImage>
#include <QPalette>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace kestrova;

namespace {

// Records the regions a widget is painted with.
class PaintRecorder final : public QObject {
public:
    explicit PaintRecorder(QWidget* widget)
    {
        widget->installEventFilter(this);
    }

    QList<QRegion> regions;
    // Milliseconds on `clock` at each paint.
    QList<qint64> times;
    QElapsedTimer clock;

    QRegion painted() const
    {
        QRegion all;
        for (const QRegion& region : regions) {
            all += region;
        }
        return all;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            regions.append(static_cast<QPaintEvent*>(event)->region());
            times.append(clock.isValid() ? clock.elapsed() : 0);
        }
        return false;
    }
};

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

QString numberedLines(int count)
{
    QStringList lines;
    for (int line = 1; line <= count; ++line) {
        lines.append(QStringLiteral("line %1 = value(%1);").arg(line));
    }
    return lines.join(u'\n');
}

// The viewport band of a line's row.
QRect rowBand(const BasicEditorKeyHandlingTextView& view, qint64 line)
{
    const int top = int(view.lineTop(line) - view.scrollOrigin().y());
    return QRect(0, top, view.viewport()->width(), int(BasicEditorKeyHandlingTextView::kRowHeight));
}

bool paintsRow(const QRegion& region, const BasicEditorKeyHandlingTextView& view, qint64 line)
{
    return region.intersects(rowBand(view, line).adjusted(0, 2, 0, -2));
}

} // namespace

// What a change repaints in the text view: the rows it touched and where the caret was and is, and
// everything below only when the lines below moved.
TEST(BasicEditorRepaintUiTest, AChangeRepaintsTheRowsItTouched)
{
    struct Case {
        const char* name;
        std::function<void(BasicEditorKeyHandlingTextView&)> change;
        QList<qint64> repainted;
        QList<qint64> untouched;
    };
    const auto lineStart = [](const BasicEditorKeyHandlingTextView& view, qint64 line) {
        return view.buffer().lineStartOffsets()[line - 1];
    };
    const QList<Case> cases{
        {"a typed character", [&](BasicEditorKeyHandlingTextView& view) { QTest::keyClick(&view, Qt::Key_X); },
         {6},
         {4, 5, 7, 8, 12}},
        {"a deleted character", [&](BasicEditorKeyHandlingTextView& view) { QTest::keyClick(&view, Qt::Key_Backspace); },
         {6},
         {5, 7, 12}},
        {"the caret moved down two lines",
         [&](BasicEditorKeyHandlingTextView& view) {
             QTest::keyClick(&view, Qt::Key_Down);
             QTest::keyClick(&view, Qt::Key_Down);
         },
         {6, 8},
         {4, 10, 12}},
        {"a selection made across two lines",
         [&](BasicEditorKeyHandlingTextView& view) { view.setSelectedRange(EditorSelection(lineStart(view, 9), 30)); },
         {6, 9, 10},
         {4, 7, 12}},
        {"a line break",
         [&](BasicEditorKeyHandlingTextView& view) { QTest::keyClick(&view, Qt::Key_Return); },
         {6, 7, 9, 12},
         {3, 4, 5}},
        {"syntax colours for one line",
         [&](BasicEditorKeyHandlingTextView& view) {
             QTextCharFormat format;
             format.setForeground(QColor(200, 30, 30));
             const qint64 start = lineStart(view, 10);
             view.applySyntaxFormats(BasicEditorCharacterRange{start, 4}, {{int(start), 4, format}});
         },
         {10},
         {6, 9, 11}},
    };
    for (const Case& item : cases) {
        BasicEditorKeyHandlingTextView view;
        view.setString(numberedLines(40));
        view.resize(500, 18 * 14);
        view.show();
        view.setFocus();
        view.setSelectedRange(EditorSelection(view.buffer().lineStartOffsets()[5] + 4, 0));
        settle();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        PaintRecorder recorder(view.viewport());
        item.change(view);
        settle();
        const QRegion painted = recorder.painted();
        ASSERT_FALSE(painted.isEmpty()) << item.name;
        for (const qint64 line : item.repainted) {
            EXPECT_TRUE(paintsRow(painted, view, line)) << item.name << ": line " << line;
        }
        for (const qint64 line : item.untouched) {
            EXPECT_FALSE(paintsRow(painted, view, line)) << item.name << ": line " << line;
        }
    }
}

// A key typed into the whole editor paints the text view once, over the caret's row only (the editor
// behind it no more than that), and leaves the gutter alone while the line count stays.
TEST(BasicEditorRepaintUiTest, AKeyInTheEditorPaintsItsRowOnce)
{
    TavikTextEditor editor(numberedLines(3000), EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/repaint/main.cpp")),
                           EditorThemeMode::system, true, [](const EditorHostCommand&) { });
    editor.resize(900, 600);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto* view = editor.findChild<BasicEditorKeyHandlingTextView*>();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    view->setSelectedRange(EditorSelection(view->buffer().lineStartOffsets()[1499] + 5, 0));
    view->scrollRangeToVisible(view->selectedRange());
    settle();
    auto* gutter = editor.findChild<BasicEditorSyncedGutterColumn*>();
    ASSERT_NE(gutter, nullptr);

    for (const Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_Space, Qt::Key_Backspace}) {
        PaintRecorder text(view->viewport());
        PaintRecorder content(editor.findChild<BasicEditorContent*>());
        QList<QWidget*> gutterWidgets = gutter->findChildren<QWidget*>();
        gutterWidgets.append(gutter);
        QList<std::shared_ptr<PaintRecorder>> gutterRecorders;
        for (QWidget* widget : gutterWidgets) {
            gutterRecorders.append(std::make_shared<PaintRecorder>(widget));
        }
        text.clock.start();
        QTest::keyClick(view, key);
        settle();
        // Paints before the caret's next blink (530 ms after the key) belong to the key.
        const auto ofKey = std::count_if(text.times.begin(), text.times.end(), [](qint64 at) { return at < 500; });
        EXPECT_EQ(ofKey, 1) << "key " << key;
        const QRegion painted = text.painted();
        EXPECT_LE(painted.boundingRect().height(), int(BasicEditorKeyHandlingTextView::kRowHeight) + 2) << "key " << key;
        EXPECT_TRUE(paintsRow(painted, *view, 1500)) << "key " << key;
        // Behind the text only where the text repainted.
        EXPECT_LE(content.painted().boundingRect().height(), int(BasicEditorKeyHandlingTextView::kRowHeight) + 2)
            << "key " << key;
        for (const auto& recorder : gutterRecorders) {
            EXPECT_TRUE(recorder->regions.isEmpty()) << "key " << key;
        }
    }
}

// A blink of the caret changes its own narrow strip of the window and nothing else: drawn straight
// into the window's buffer, with no paint of the view or of anything beneath it, and each state the
// very pixels a full paint of the view gives. A widget lying over the strip keeps its pixels (the blink
// goes the painted way there); with an input method's text after the caret the line is painted (where
// that text is drawn).
TEST(BasicEditorRepaintUiTest, ACaretBlinkChangesOnlyTheCaretsStrip)
{
    TavikTextEditor editor(numberedLines(40), EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/repaint/blink.cpp")),
                           EditorThemeMode::system, true, [](const EditorHostCommand&) { });
    editor.resize(900, 600);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    auto* view = editor.findChild<BasicEditorKeyHandlingTextView*>();
    ASSERT_NE(view, nullptr);
    view->setFocus();
    view->setSelectedRange(EditorSelection(view->buffer().lineStartOffsets()[9] + 6, 0));
    settle();
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return view->hasFocus(); }));
    // What the opening does later (colours from the grammar) lands first.
    kestrova::testing::processEvents(std::chrono::milliseconds(800));

    const auto windowPixels = [&] {
        const auto* image = dynamic_cast<const QImage*>(editor.backingStore()->paintDevice());
        return image != nullptr ? image->copy() : QImage();
    };
    // The bounding box of the pixels that differ, in the viewport's coordinates.
    const auto changed = [&](const QImage& before, const QImage& after) {
        QRect box;
        for (int y = 0; y < before.height(); ++y) {
            for (int x = 0; x < before.width(); ++x) {
                if (before.pixel(x, y) != after.pixel(x, y)) {
                    box |= QRect(x, y, 1, 1);
                }
            }
        }
        return box.isNull() ? box : box.translated(-view->viewport()->mapTo(&editor, QPoint(0, 0)));
    };
    const auto nextBlink = [&](const QImage& from) {
        return kestrova::testing::waitUntil([&] { return windowPixels() != from; }, std::chrono::milliseconds(5000));
    };

    PaintRecorder text(view->viewport());
    PaintRecorder content(editor.findChild<BasicEditorContent*>());
    PaintRecorder window(&editor);
    QImage shown = windowPixels();
    ASSERT_FALSE(shown.isNull());
    // One blink hides the caret, the next shows it again.
    for (int blink = 0; blink < 2; ++blink) {
        ASSERT_TRUE(nextBlink(shown)) << "blink " << blink;
        const QImage blinked = windowPixels();
        const QRect box = changed(shown, blinked);
        EXPECT_LE(box.width(), 8) << "blink " << blink;
        EXPECT_TRUE(paintsRow(QRegion(box), *view, 10)) << "blink " << blink;
        EXPECT_LE(box.height(), int(BasicEditorKeyHandlingTextView::kRowHeight) + 2) << "blink " << blink;
        EXPECT_TRUE(text.regions.isEmpty() && content.regions.isEmpty() && window.regions.isEmpty())
            << "blink " << blink << " painted " << text.regions.size() << " view, " << content.regions.size()
            << " content, " << window.regions.size() << " window";
        // The caret as it is now, painted the ordinary way over the whole view: the same picture.
        view->viewport()->repaint();
        EXPECT_EQ(changed(blinked, windowPixels()), QRect()) << "blink " << blink;
        text.regions.clear();
        content.regions.clear();
        window.regions.clear();
        shown = windowPixels();
    }

    // A widget over the caret: its pixels stay while the caret blinks under it.
    const QRect strip = *view->caretStrip();
    QWidget cover(&editor);
    cover.setAutoFillBackground(true);
    QPalette palette = cover.palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 255));
    cover.setPalette(palette);
    cover.setGeometry(QRect(view->viewport()->mapTo(&editor, strip.topLeft()), QSize(strip.width(), 6)));
    cover.show();
    cover.raise();
    settle();
    text.regions.clear();
    QImage covered = windowPixels();
    for (int blink = 0; blink < 2; ++blink) {
        ASSERT_TRUE(nextBlink(covered)) << "covered blink " << blink;
        const QImage blinked = windowPixels();
        const QRect coverPixels = cover.geometry();
        EXPECT_EQ(blinked.copy(coverPixels), covered.copy(coverPixels)) << "covered blink " << blink;
        covered = blinked;
    }
    EXPECT_FALSE(text.regions.isEmpty());
    cover.hide();
    settle();

    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QApplication::sendEvent(view, &composing);
    settle();
    text.regions.clear();
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return !text.regions.isEmpty(); }, std::chrono::milliseconds(5000)));
    EXPECT_GT(text.regions.first().boundingRect().width(), 100);
}
