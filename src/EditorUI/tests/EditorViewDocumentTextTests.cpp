#include "EditorUI/BasicEditorContent.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorNativeTextView.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"

#include "EditorEngine/CompletionProvider.h"
#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

using namespace kestrova;
using kestrova::testing::processEvents;

namespace {

// Offers the word before the caret itself (accepting it changes nothing) and one other word.
class EchoingCompletionProvider final : public CompletionProvider {
public:
    QCoro::Task<QList<CompletionItem>> completions(CompletionRequest request, TextBuffer buffer) override
    {
        const QString& text = buffer.storage();
        qint64 end = std::clamp<qint64>(buffer.offset(request.position), 0, text.size());
        qint64 start = end;
        while (start > 0 && (text.at(start - 1).isLetterOrNumber() || text.at(start - 1) == u'_')) {
            --start;
        }
        QList<CompletionItem> items;
        for (const QString& word : {text.mid(start, end - start), QStringLiteral("alpha")}) {
            if (word.isEmpty()) {
                continue;
            }
            CompletionItem item;
            item.id = word;
            item.label = word;
            item.insertText = word;
            items.append(item);
        }
        co_return items;
    }
};

EditorDocumentDescriptor cppDocument()
{
    return EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/document-text/main.cpp"));
}

// A text of the same UTF-16 length and line count: every ASCII letter moved one on, the rest kept.
QString sameShape(const QString& text)
{
    QString result = text;
    for (QChar& unit : result) {
        const char16_t c = unit.unicode();
        if (c >= u'a' && c <= u'z') {
            unit = QChar(c == u'z' ? u'a' : char16_t(c + 1));
        } else if (c >= u'A' && c <= u'Z') {
            unit = QChar(c == u'Z' ? u'A' : char16_t(c + 1));
        }
    }
    return result;
}

// The real editor widget over a coordinator the test owns, as the workbench owns its documents; the
// widget can be made again over the same coordinator (a tab switch, a split).
struct EditorFixture {
    std::unique_ptr<EditorCoordinator> coordinator;
    std::unique_ptr<TavikTextEditor> editor;

    explicit EditorFixture(const QString& text)
        : coordinator(std::make_unique<EditorCoordinator>(text, cppDocument(), EditorThemeMode::tokyoNight, true,
                                                          [](const EditorHostCommand&) { }))
    {
        rebuild();
    }

    void rebuild()
    {
        editor.reset();
        editor = std::make_unique<TavikTextEditor>(coordinator.get());
        editor->resize(700, 400);
        editor->show();
        view().setFocus();
        settle();
    }

    BasicEditorKeyHandlingTextView& view() const
    {
        return *editor->content()->textSurface()->textView();
    }

    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
    }

    // What the workbench does when the file changed on disk and the editor holds no unsaved edits.
    void reloadFromDisk(const QString& text)
    {
        const EditorViewState viewState = coordinator->viewState();
        coordinator->replaceDocument(text, coordinator->document(), std::nullopt);
        coordinator->setRequestedSelection(std::nullopt);
        coordinator->applyViewState(viewState);
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(&view(), key, modifiers); }
};

} // namespace

// The edits that change nothing, each followed by another program's change of the same length and line
// count: the view shows that text, and the next key goes into it.
TEST(EditorViewDocumentTextUiTest, AnEditThatChangesNothingNeverHidesAnOutsideChangeOfTheSameShape)
{
    struct Case {
        const char* name;
        std::function<void(EditorFixture&)> noOpEdit;
    };
    const QList<Case> cases{
        {"typing the selected letter over it",
         [](EditorFixture& fixture) {
             fixture.view().setSelectedRange(EditorSelection(0, 0));
             fixture.key(Qt::Key_Right, Qt::ShiftModifier);
             QTest::keyClicks(&fixture.view(), QStringLiteral("a"));
         }},
        {"pasting the selected text over it",
         [](EditorFixture& fixture) {
             QGuiApplication::clipboard()->setText(QStringLiteral("ab"));
             fixture.view().setSelectedRange(EditorSelection(0, 2));
             fixture.key(Qt::Key_V, Qt::ControlModifier);
         }},
        {"accepting a completion equal to what was typed",
         [](EditorFixture& fixture) {
             fixture.coordinator->setCompletionProvider(std::make_shared<EchoingCompletionProvider>(), std::nullopt);
             fixture.view().setSelectedRange(EditorSelection(3, 0));
             fixture.key(Qt::Key_Space, Qt::ControlModifier);
             ASSERT_TRUE(kestrova::testing::waitUntil([&] { return fixture.coordinator->completionState().isActive(); },
                                                      std::chrono::milliseconds(2000)));
             fixture.key(Qt::Key_Return);
         }},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        EditorFixture fixture(QStringLiteral("abc"));
        each.noOpEdit(fixture);
        EditorFixture::settle();
        ASSERT_EQ(fixture.coordinator->text(), QStringLiteral("abc"));
        ASSERT_EQ(fixture.view().string(), QStringLiteral("abc"));

        fixture.reloadFromDisk(QStringLiteral("xyz"));
        EditorFixture::settle();
        EXPECT_EQ(fixture.view().string(), QStringLiteral("xyz"));
        fixture.view().setSelectedRange(EditorSelection(1, 0));
        QTest::keyClicks(&fixture.view(), QStringLiteral("Q"));
        EditorFixture::settle();
        EXPECT_EQ(fixture.coordinator->text(), QStringLiteral("xQyz"));
        EXPECT_EQ(fixture.view().string(), QStringLiteral("xQyz"));
    }
}

// A key pressed after a reload but before the view's next render lands in the reloaded text.
TEST(EditorViewDocumentTextUiTest, AKeyBeforeTheRenderOfAReloadGoesIntoTheReloadedText)
{
    EditorFixture fixture(QStringLiteral("one\ntwo\n"));
    fixture.view().setSelectedRange(EditorSelection(4, 0));
    EditorFixture::settle();
    fixture.coordinator->replaceDocument(QStringLiteral("ONE\nTWO\n"), fixture.coordinator->document(), std::nullopt);
    fixture.coordinator->setRequestedSelection(std::nullopt);
    QTest::keyClicks(&fixture.view(), QStringLiteral("x"));
    EXPECT_EQ(fixture.coordinator->text(), QStringLiteral("ONE\nxTWO\n"));
    EditorFixture::settle();
    EXPECT_EQ(fixture.view().string(), QStringLiteral("ONE\nxTWO\n"));
}

// Undo and redo are the document's: a new view over the same document (a tab switch, a split) steps
// through every edit made before it, each step putting the caret back where that step left it.
TEST(EditorViewDocumentTextUiTest, AViewMadeAgainKeepsTheWholeHistoryWithTheCaretOfEachStep)
{
    EditorFixture fixture(QStringLiteral("int main() {\n}\n"));
    fixture.view().setSelectedRange(EditorSelection(12, 0));
    fixture.key(Qt::Key_Return);
    QTest::keyClicks(&fixture.view(), QStringLiteral("return"));
    EditorFixture::settle();
    fixture.view().setSelectedRange(EditorSelection(4, 4));
    QGuiApplication::clipboard()->setText(QStringLiteral("start"));
    fixture.key(Qt::Key_V, Qt::ControlModifier);
    EditorFixture::settle();
    const QString edited = fixture.coordinator->text();
    ASSERT_EQ(edited, QStringLiteral("int start() {\n    return\n}\n"));

    fixture.rebuild();
    // Redo puts the caret back where it was when the step was undone.
    const EditorSelection caretAtFirstUndo = fixture.view().selectedRange();
    fixture.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(fixture.view().string(), QStringLiteral("int main() {\n    return\n}\n"));
    EXPECT_EQ(fixture.view().selectedRange(), EditorSelection(4, 4));

    fixture.rebuild();
    fixture.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(fixture.view().string(), QStringLiteral("int main() {\n    \n}\n"));
    EXPECT_EQ(fixture.view().selectedRange(), EditorSelection(17, 0));
    fixture.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(fixture.view().string(), QStringLiteral("int main() {\n}\n"));
    EXPECT_EQ(fixture.view().selectedRange(), EditorSelection(12, 0));
    EXPECT_EQ(fixture.coordinator->text(), fixture.view().string());

    fixture.rebuild();
    for (int step = 0; step < 3; ++step) {
        fixture.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }
    EditorFixture::settle();
    EXPECT_EQ(fixture.view().string(), edited);
    EXPECT_EQ(fixture.coordinator->text(), edited);
    EXPECT_EQ(fixture.view().selectedRange(), caretAtFirstUndo);
}

// The view, the coordinator and the document session driven at random through typing, edits that change
// nothing, pastes, completions, undo and redo, views made again and reloads of texts of the same shape
// (now and then with the next input before the view's render): after every rendered step the view shows
// exactly the document's text, and a key typed right after a reload lands in the reloaded text.
TEST(EditorViewDocumentTextUiTest, TheViewAlwaysShowsTheDocumentsText)
{
    EditorFixture fixture(QStringLiteral("int main() {\n    return value;\n}\n// done\n"));
    fixture.coordinator->setCompletionProvider(std::make_shared<EchoingCompletionProvider>(), std::nullopt);
    std::mt19937 random(41);
    const auto below = [&](qint64 bound) { return bound <= 0 ? 0 : qint64(random() % quint32(bound)); };
    const QList<Qt::Key> letters{Qt::Key_A, Qt::Key_B, Qt::Key_X, Qt::Key_Space, Qt::Key_Return, Qt::Key_Backspace,
                                 Qt::Key_Delete};
    int reloads = 0;
    int undos = 0;
    int keysBeforeRender = 0;
    for (int step = 0; step < 400; ++step) {
        BasicEditorKeyHandlingTextView& view = fixture.view();
        const qint64 size = view.textLength();
        const qint64 location = below(size + 1);
        const qint64 length = below(std::min<qint64>(size - location, 4) + 1);
        bool render = true;
        switch (random() % 12) {
        case 0: // the selected text typed over itself
            view.setSelectedRange(EditorSelection(location, length));
            view.insertText(view.string().mid(location, length));
            break;
        case 1: // a paste, half the time of the very text it replaces
            view.setSelectedRange(EditorSelection(location, length));
            QGuiApplication::clipboard()->setText(random() % 2 == 0 ? view.string().mid(location, length)
                                                                    : QStringLiteral("pq\nr"));
            fixture.key(Qt::Key_V, Qt::ControlModifier);
            break;
        case 2: // a completion: the word typed so far, or another
            view.setSelectedRange(EditorSelection(location, 0));
            fixture.key(Qt::Key_Space, Qt::ControlModifier);
            EditorFixture::settle();
            if (random() % 2 == 0) {
                fixture.key(Qt::Key_Down);
            }
            fixture.key(Qt::Key_Return);
            break;
        case 3:
            fixture.key(Qt::Key_Z, Qt::ControlModifier);
            ++undos;
            break;
        case 4:
            fixture.key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            break;
        case 5: { // another program wrote a text of the same shape
            const QString reloaded = sameShape(fixture.coordinator->text());
            const EditorSelection caret(view.selectedRange().location, 0);
            view.setSelectedRange(caret);
            fixture.reloadFromDisk(reloaded);
            ++reloads;
            if (random() % 2 == 0) {
                // The next key before the view's render.
                QTest::keyClicks(&view, QStringLiteral("Q"));
                ++keysBeforeRender;
                ASSERT_EQ(fixture.coordinator->text(), QString(reloaded).insert(caret.location, u'Q'))
                    << "step " << step;
            }
            break;
        }
        case 6:
            if (random() % 4 == 0) {
                fixture.rebuild();
            }
            render = random() % 2 == 0;
            break;
        default:
            view.setSelectedRange(EditorSelection(location, length));
            fixture.key(letters[random() % letters.size()]);
            render = random() % 3 != 0;
            break;
        }
        if (!render) {
            // The next step's input comes before the view's render.
            continue;
        }
        EditorFixture::settle();
        if (fixture.coordinator->completionState().isActive()) {
            fixture.key(Qt::Key_Escape);
            EditorFixture::settle();
        }
        const QString text = fixture.coordinator->text();
        ASSERT_EQ(fixture.view().string(), text) << "step " << step;
        ASSERT_EQ(fixture.coordinator->documentSession().text(), text) << "step " << step;
        const TextBuffer reference(text);
        ASSERT_EQ(fixture.view().buffer().lineStartOffsets(), reference.lineStartOffsets()) << "step " << step;
        ASSERT_EQ(fixture.view().lineAtY(fixture.view().contentHeight() - 1), reference.lineCount()) << "step " << step;
    }
    EXPECT_GT(reloads, 20);
    EXPECT_GT(undos, 20);
    EXPECT_GT(keysBeforeRender, 5);
}
