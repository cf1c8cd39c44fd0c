#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/TavikTextEditor.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

using namespace kestrova;

namespace {

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

QString source(int lines)
{
    QStringList result;
    for (int line = 1; line <= lines; ++line) {
        switch (line % 3) {
        case 0: result.append(QStringLiteral("int value_%1 = compute(%1); // note").arg(line)); break;
        case 1: result.append(QStringLiteral("static const char* name_%1 = \"label\";").arg(line)); break;
        default: result.append(QStringLiteral("    return value_%1 * 2;").arg(line)); break;
        }
    }
    return result.join(u'\n');
}

struct Editor {
    std::unique_ptr<TavikTextEditor> editor;
    BasicEditorKeyHandlingTextView* view = nullptr;
};

// `beforeShown` sets the editor up before anything of it is drawn.
Editor open(const QString& text, const std::function<void(Editor&)>& beforeShown = nullptr)
{
    Editor result;
    result.editor = std::make_unique<TavikTextEditor>(
        text, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/typed-colours/main.cpp")), EditorThemeMode::light,
        true, [](const EditorHostCommand&) { });
    result.editor->resize(900, 500);
    result.view = result.editor->findChild<BasicEditorKeyHandlingTextView*>();
    if (beforeShown) {
        beforeShown(result);
    }
    result.editor->show();
    result.view = result.editor->findChild<BasicEditorKeyHandlingTextView*>();
    settle();
    return result;
}

// The colour of every character of the lines shown.
QList<QColor> shownColours(const BasicEditorKeyHandlingTextView& view)
{
    QList<QColor> colours;
    const auto lines = view.lineRangeInRect(view.visibleContentRect());
    if (!lines) {
        return colours;
    }
    const TextBuffer& buffer = view.buffer();
    const qint64 from = buffer.lineStartOffsets()[lines->first - 1];
    const qint64 to = buffer.lineStartOffsets()[lines->second - 1] + buffer.lineContentLength(lines->second);
    for (qint64 offset = from; offset < to; ++offset) {
        colours.append(view.foregroundAt(offset));
    }
    return colours;
}

} // namespace

// Keys recolour only what they change when no line moves; whatever the keys do, the lines shown end up
// coloured exactly as in an editor opened on the resulting text.
TEST(BasicEditorTypedColoursUiTest, TypedLinesColourAsTheSameTextOpenedAfresh)
{
    struct Case {
        const char* name;
        qint64 line;   // where the caret goes, at its start
        std::function<void(BasicEditorKeyHandlingTextView&)> keys;
        bool changesColours = true;
    };
    const auto type = [](const QString& text) {
        return [text](BasicEditorKeyHandlingTextView& view) { QTest::keyClicks(&view, text); };
    };
    const QList<Case> cases{
        {"a line commented out", 12, type(QStringLiteral("// "))},
        {"a string opened and closed", 13, type(QStringLiteral("\"open int "))},
        {"a line made identical to the one above", 11,
         [](BasicEditorKeyHandlingTextView& view) {
             // Line 11 becomes line 10's text, character by character.
             const TextBuffer& buffer = view.buffer();
             const QString above = buffer.storage().mid(buffer.lineStartOffsets()[9], buffer.lineContentLength(10));
             QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
             QTest::keyClicks(&view, above);
         }},
        {"a line break and typing below it", 12,
         [](BasicEditorKeyHandlingTextView& view) {
             QTest::keyClick(&view, Qt::Key_Return);
             QTest::keyClicks(&view, QStringLiteral("// moved"));
         }},
        {"lines joined", 12,
         [](BasicEditorKeyHandlingTextView& view) {
             QTest::keyClick(&view, Qt::Key_Backspace);
             QTest::keyClicks(&view, QStringLiteral(" int"));
         }},
        {"typing undone", 12,
         [](BasicEditorKeyHandlingTextView& view) {
             QTest::keyClicks(&view, QStringLiteral("// gone"));
             settle();
             QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
         },
         false},
    };
    for (const Case& item : cases) {
        Editor typed = open(source(60));
        ASSERT_NE(typed.view, nullptr);
        typed.view->setFocus();
        typed.view->setSelectedRange(EditorSelection(typed.view->buffer().lineStartOffsets()[item.line - 1], 0));
        settle();
        const QList<QColor> before = shownColours(*typed.view);
        item.keys(*typed.view);
        settle();

        Editor fresh = open(typed.view->string());
        ASSERT_NE(fresh.view, nullptr);
        fresh.view->scrollToOrigin(typed.view->scrollOrigin());
        settle();
        ASSERT_EQ(fresh.view->string(), typed.view->string()) << item.name;
        const QList<QColor> colours = shownColours(*typed.view);
        EXPECT_EQ(colours != before, item.changesColours) << item.name;
        EXPECT_EQ(colours, shownColours(*fresh.view)) << item.name;
    }
}

namespace {

// The text view as drawn, without a caret (the text view is not focused).
QImage drawn(BasicEditorKeyHandlingTextView& view)
{
    settle();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Laid-out lines are reused while their text and colours stay: after edits that make a line's text one
// another line had, undo, a selection and a theme change, the view draws what a fresh editor on the same
// text, selection and theme draws.
TEST(BasicEditorTypedColoursUiTest, ReusedLineLayoutsDrawAsAFreshEditor)
{
    struct Case {
        const char* name;
        std::function<void(Editor&)> change;
        std::function<void(Editor&)> alsoOnFresh;
    };
    const auto lineStart = [](const Editor& editor, qint64 line) {
        return editor.view->buffer().lineStartOffsets()[line - 1];
    };
    const auto copyLine = [lineStart](Editor& editor, qint64 from, qint64 to) {
        const TextBuffer& buffer = editor.view->buffer();
        const QString text = buffer.storage().mid(lineStart(editor, from), buffer.lineContentLength(from));
        editor.view->setSelectedRange(EditorSelection(lineStart(editor, to), buffer.lineContentLength(to)));
        QTest::keyClicks(editor.view, text);
    };
    const QList<Case> cases{
        {"a line typed into the text of another", [copyLine](Editor& editor) { copyLine(editor, 4, 7); }, nullptr},
        {"a line typed into a comment, then undone",
         [lineStart](Editor& editor) {
             editor.view->setSelectedRange(EditorSelection(lineStart(editor, 6), 0));
             QTest::keyClicks(editor.view, QStringLiteral("// x"));
             settle();
             QTest::keyClick(editor.view, Qt::Key_Z, Qt::ControlModifier);
         },
         nullptr},
        {"a selection over drawn lines",
         [lineStart](Editor& editor) { editor.view->setSelectedRange(EditorSelection(lineStart(editor, 3) + 4, 60)); },
         [lineStart](Editor& editor) { editor.view->setSelectedRange(EditorSelection(lineStart(editor, 3) + 4, 60)); }},
        {"the theme changed",
         [](Editor& editor) { editor.editor->coordinator()->setThemeMode(EditorThemeMode::dark); },
         [](Editor& editor) { editor.editor->coordinator()->setThemeMode(EditorThemeMode::dark); }},
    };
    for (const Case& item : cases) {
        Editor typed = open(source(20));
        ASSERT_NE(typed.view, nullptr);
        typed.view->setFocus();
        settle();
        drawn(*typed.view); // every line laid out once
        item.change(typed);
        settle();
        typed.view->clearFocus();
        const QImage after = drawn(*typed.view);

        // The fresh editor is drawn for the first time as it is compared.
        Editor fresh = open(typed.view->string(), [&](Editor& editor) {
            editor.view->setSelectedRange(typed.view->selectedRange());
            if (item.alsoOnFresh) {
                item.alsoOnFresh(editor);
            }
        });
        ASSERT_NE(fresh.view, nullptr);
        fresh.view->scrollToOrigin(typed.view->scrollOrigin());
        settle();
        fresh.view->clearFocus();
        const QImage expected = drawn(*fresh.view);
        ASSERT_EQ(after.size(), expected.size()) << item.name;
        EXPECT_TRUE(after == expected) << item.name;

    }
}

// The kept colour runs against a colour per character: random refreshes of random spans (tokens
// overlapping, reaching past the span, in the text's own colour) and random edits between them.
// A refresh repaints its span and the tokens over it, later ones over earlier ones; an edit moves the
// colours with their text, and what it inserts takes the colour of the last character it removed, or when
// it removed none, of the character after it.
TEST(BasicEditorTypedColoursUiTest, ColourRunsFollowRefreshesAndEditsAsColoursPerCharacter)
{
    BasicEditorKeyHandlingTextView view;
    QString text;
    for (int i = 0; i < 12; ++i) {
        text += QStringLiteral("line %1 with words\n").arg(i);
    }
    view.setString(text);
    view.resize(400, 300);
    const QColor base = view.colors().textForeground;
    const QList<QColor> palette{QColor(200, 0, 0), QColor(0, 150, 0), QColor(0, 0, 220), base};
    QList<QColor> model(text.size(), base);
    std::mt19937 random(7);
    const auto below = [&random](qint64 bound) { return qint64(random() % quint64(std::max<qint64>(bound, 1))); };
    for (int step = 0; step < 400; ++step) {
        const qint64 length = view.textLength();
        if (step % 3 == 2) {
            const qint64 location = below(length + 1);
            const qint64 removed = std::min(below(4), length - location);
            const QString inserted = QString(int(below(4)), QLatin1Char('x'));
            const qint64 from = removed > 0 ? location + removed - 1 : location;
            const QColor carried = from < length ? model[from] : base;
            view.setSelectedRange(EditorSelection(location, removed));
            view.insertText(inserted);
            model.remove(location, removed);
            model.insert(location, inserted.size(), carried);
        } else {
            qint64 spanStart = below(length);
            qint64 spanEnd = std::min(length, spanStart + 1 + below(30));
            QList<QTextLayout::FormatRange> ranges;
            const int count = int(below(5));
            for (int i = 0; i < count; ++i) {
                const qint64 start = std::max<qint64>(0, spanStart - 3 + below(spanEnd - spanStart + 6));
                const qint64 end = std::min(length, start + 1 + below(8));
                if (end <= start) {
                    continue;
                }
                QTextCharFormat format;
                format.setForeground(palette[below(palette.size())]);
                ranges.append({int(start), int(end - start), format});
            }
            view.applySyntaxFormats(BasicEditorCharacterRange{spanStart, spanEnd - spanStart}, ranges);
            for (const QTextLayout::FormatRange& range : ranges) {
                spanStart = std::min<qint64>(spanStart, range.start);
                spanEnd = std::max<qint64>(spanEnd, range.start + range.length);
            }
            for (qint64 offset = spanStart; offset < spanEnd; ++offset) {
                model[offset] = base;
            }
            for (const QTextLayout::FormatRange& range : ranges) {
                for (qint64 offset = range.start; offset < range.start + range.length; ++offset) {
                    model[offset] = range.format.foreground().color();
                }
            }
        }
        ASSERT_EQ(model.size(), view.textLength());
        for (qint64 offset = 0; offset < view.textLength(); ++offset) {
            ASSERT_EQ(view.foregroundAt(offset), model[offset]) << "step " << step << " offset " << offset;
        }
        // The runs stay ordered, apart and not empty.
        const auto& runs = view.colorRuns();
        for (qsizetype i = 0; i < runs.size(); ++i) {
            ASSERT_LT(runs[i].start, runs[i].end) << "step " << step;
            if (i > 0) {
                ASSERT_LE(runs[i - 1].end, runs[i].start) << "step " << step;
            }
        }
    }
}
