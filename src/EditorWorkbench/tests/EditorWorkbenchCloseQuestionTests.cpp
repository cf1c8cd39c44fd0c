// What a close question is answered with acts on the file as it stands when the answer comes, not as
// it stood when the question was put.
#include "WorkbenchFilesFixture.h"

#include "EditorWorkbench/EditorWorkbenchClosing.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"
#include "EditorWorkbench/EditorWorkbenchUnsavedEdits.h"

#include "EditorUI/EditorCoordinator.h"
#include "TestSupport/TestSupport.h"

#include <gtest/gtest.h>

#include <QUrl>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

using workbenchtest::Kind;

class CloseQuestionAsItStandsTest : public workbenchtest::FilesTest { };

} // namespace

// The close question about a file deleted outside is answered Save after another program put the
// file back with other text: that text, which the question never named, is not written over; the
// question is asked again with what became of the file, and only a Save to that writes. Unchanged
// while it was open, one Save writes at once. Whatever closes: a tab, or an area or the window (all
// of a workbench's documents at once).
TEST_F(CloseQuestionAsItStandsTest, SaveAnsweredToAQuestionTheFileHasOutgrownAsksAgain)
{
    enum class Road { tab, areaOrWindow };
    const struct {
        const char* name;
        Road road;
        bool putBack;
    } cases[] = {
        {"a tab, the file put back with other text", Road::tab, true},
        {"a tab, the file still gone", Road::tab, false},
        {"an area or the window, the file put back with other text", Road::areaOrWindow, true},
        {"an area or the window, the file still gone", Road::areaOrWindow, false},
    };
    int number = 0;
    // A row that fails leaves the next to run.
    const auto row = [&](const auto& c) {
        const QString path = write(QStringLiteral("gone%1.txt").arg(++number), "as opened\n");
        const QUrl url = QUrl::fromLocalFile(path);
        EditorCoordinator* editor = open(path);
        ASSERT_NE(editor, nullptr);
        shell(QStringLiteral("rm -- \"$1\""), path);
        ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::removedOutside; }));
        const QString typed = QStringLiteral("as opened\ntyped after the delete\n");
        editor->setText(typed);
        ASSERT_TRUE(waitUntil([&] { return m_store->documentUnsavedState(url).has_value(); }));

        QList<QList<EditorWorkbenchUnsavedDocument>> questions;
        EditorWorkbenchUnsavedEditsAnswer answer;
        m_store->unsavedEditsPrompt = [&](const QList<EditorWorkbenchUnsavedDocument>& documents,
                                          EditorWorkbenchUnsavedEditsAnswer given) {
            questions.append(documents);
            answer = std::move(given);
        };
        bool closed = false;
        if (c.road == Road::tab) {
            m_store->requestCloseActiveTab();
        } else {
            closeKeepingUnsavedEdits({{m_store.get(), m_store->openDocumentKeys()}}, m_store->unsavedEditsPrompt,
                                     QStringLiteral("closeWorkbench"), [&closed] { closed = true; });
        }
        const auto isClosed = [&] { return c.road == Road::tab ? !m_store->hasOpenTabs() : closed; };
        ASSERT_TRUE(waitUntil([&] { return questions.size() == 1; }));
        ASSERT_EQ(questions.last().size(), 1);
        EXPECT_EQ(questions.last().first().problem.kind, Kind::removedOutside);

        if (c.putBack) {
            shell(QStringLiteral("printf 'put back by another program\\n' > \"$1\""), path);
            ASSERT_TRUE(waitUntil([&] { return problem(path) == Kind::changedOutside; }));
            answer(EditorWorkbenchUnsavedEditsChoice::save);
            ASSERT_TRUE(waitUntil([&] { return questions.size() == 2; }));
            m_saveQueue.waitForDone();
            EXPECT_EQ(read(path), QByteArray("put back by another program\n"));
            EXPECT_FALSE(isClosed());
            EXPECT_EQ(editor->text(), typed);
            ASSERT_EQ(questions.last().size(), 1);
            EXPECT_EQ(questions.last().first().problem.kind, Kind::changedOutside);
            EXPECT_TRUE(questions.last().first().problem.message.contains(QStringLiteral("back with other text")));
        }
        // A Save to the question as it stands writes the editor's text.
        answer(EditorWorkbenchUnsavedEditsChoice::save);
        EXPECT_TRUE(waitUntil(isClosed));
        m_saveQueue.waitForDone();
        EXPECT_EQ(read(path), typed.toUtf8());
        EXPECT_EQ(questions.size(), c.putBack ? 2 : 1);
        if (c.road == Road::areaOrWindow) {
            m_store->requestCloseActiveTab();
            ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
            EXPECT_EQ(questions.size(), c.putBack ? 2 : 1);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        row(c);
        if (m_store->hasOpenTabs()) {
            m_store->unsavedEditsPrompt = [](const QList<EditorWorkbenchUnsavedDocument>&, EditorWorkbenchUnsavedEditsAnswer given) {
                given(EditorWorkbenchUnsavedEditsChoice::discard);
            };
            m_store->requestCloseActiveTab();
            ASSERT_TRUE(waitUntil([&] { return !m_store->hasOpenTabs(); }));
        }
    }
}
