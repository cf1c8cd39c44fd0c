#include "EditorUI/BasicEditorContent.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/BasicEditorTextSurface.h"
#include "EditorUI/EditorCoordinator.h"
#include "EditorUI/TavikTextEditor.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;

// Typing in the middle of a document writes only the buffer's piece where the keys went: nothing on
// the way from a key to its painted line (the key handling, the document's history, the coloured and
// folded lines, the caret's bracket and completion context) reads the whole text as one string, which
// would join every piece of the text on every keystroke. Each key is checked after its repaint, and
// the buffer counts the whole-text reads made on the way and the units its edits copied.
TEST(EditorKeystrokeBufferUiTest, KeysInTheMiddleOfADocumentNeverJoinTheWholeText)
{
    QString text;
    for (int line = 0; line < 2000; ++line) {
        text += QStringLiteral("int value%1 = call(%1); // a comment {\r\n").arg(line);
    }
    EditorCoordinator coordinator(text, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/keystrokes/main.cpp")),
                                  EditorThemeMode::tokyoNight, true, [](const EditorHostCommand&) { });
    TavikTextEditor editor(&coordinator);
    editor.resize(700, 400);
    editor.show();
    BasicEditorKeyHandlingTextView& view = *editor.content()->textSurface()->textView();
    view.setFocus();
    const qint64 middle = coordinator.buffer().lineStartOffset(1000) + 4;
    view.setSelectedRange(EditorSelection(middle, 0));
    const auto settle = [] {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::processEvents();
        }
    };
    settle();
    const quint64 joins = coordinator.buffer().wholeTextJoins();

    struct Key {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Key keys[] = {{"a letter", Qt::Key_X, {}},         {"a bracket", Qt::Key_ParenLeft, Qt::ShiftModifier},
                        {"Return", Qt::Key_Return, {}},      {"Tab", Qt::Key_Tab, {}},
                        {"Backspace", Qt::Key_Backspace, {}}, {"Delete", Qt::Key_Delete, {}},
                        {"a dot", Qt::Key_Period, {}},       {"another letter", Qt::Key_Y, {}}};
    for (const Key& key : keys) {
        SCOPED_TRACE(key.name);
        QTest::keyClick(&view, key.key, key.modifiers);
        settle();
        const TextBuffer& buffer = coordinator.buffer();
        ASSERT_EQ(view.sharedBuffer().get(), &buffer) << "the view no longer edits the document's buffer";
        EXPECT_GT(buffer.runs().size(), 1) << "something read the whole text after the key";
        EXPECT_EQ(buffer.wholeTextJoins(), joins) << "something read the whole text on the key's way";
    }
    // The keys went where the caret was, and the rest of the text is as it was.
    const QString typed = coordinator.text();
    const qint64 nextLine = text.indexOf(u'\n', middle) + 1;
    EXPECT_TRUE(typed.startsWith(QStringView(text).first(middle)));
    EXPECT_TRUE(typed.endsWith(QStringView(text).sliced(nextLine)));
    EXPECT_NE(typed, text);
}
