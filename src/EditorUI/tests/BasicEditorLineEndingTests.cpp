#include "EditorDomain/EditorDocumentDescriptor.h"
#include "EditorUI/BasicEditorKeyHandlingTextView.h"
#include "EditorUI/TavikTextEditor.h"

#include "TestSupport/TestSupport.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

struct LineEndingCase {
    const char* name;
    QString text;
    QString expected;
};

// Return at the end of the first line, then "x".
const LineEndingCase kCases[] = {
    {"CRLF", u"one\r\ntwo\r\n"_qs, u"one\r\nx\r\ntwo\r\n"_qs},
    {"CR", u"one\rtwo\r"_qs, u"one\rx\rtwo\r"_qs},
    {"LF", u"one\ntwo\n"_qs, u"one\nx\ntwo\n"_qs},
    {"one CRLF line without a final break", u"one\r\ntwo"_qs, u"one\r\nx\r\ntwo"_qs},
};

void typeLineAfterFirst(BasicEditorKeyHandlingTextView& view)
{
    view.setFocus();
    view.setSelectedRange(EditorSelection(0, 0));
    QTest::keyClick(&view, Qt::Key_End);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClick(&view, Qt::Key_X);
}

} // namespace

// A file keeps its line endings: Return in a CRLF or CR text breaks the line with CRLF or CR, in
// the whole editor (whose smart newline keeps the indentation) as in the bare text view.
TEST(BasicEditorLineEndingUiTest, ReturnBreaksTheLineWithTheTextsOwnLineEnding)
{
    for (const LineEndingCase& item : kCases) {
        SCOPED_TRACE(item.name);
        TavikTextEditor editor(item.text, EditorDocumentDescriptor::forFile(QStringLiteral("/tmp/line-endings/notes.txt")),
                               EditorThemeMode::system, true, [](const EditorHostCommand&) { });
        editor.resize(600, 300);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
        auto* view = editor.findChild<BasicEditorKeyHandlingTextView*>();
        ASSERT_NE(view, nullptr);
        typeLineAfterFirst(*view);
        EXPECT_EQ(view->string(), item.expected);

        BasicEditorKeyHandlingTextView bare;
        bare.setString(item.text);
        bare.resize(400, 200);
        bare.show();
        typeLineAfterFirst(bare);
        EXPECT_EQ(bare.string(), item.expected);
    }
}
