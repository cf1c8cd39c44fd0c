// Text typed while a recovered text of the file waits for Keep or Discard: it is held back from the
// file, kept beside the offer (never over it, never not at all), and no answer loses it: Keep offers
// it next, Discard lets it be saved, and a launch that comes after one killed with the offer up
// offers both.

#include "WorkbenchFilesFixture.h"

#include "TestSupport/TestChild.h"

#include <gtest/gtest.h>

#include <QFile>

#include <csignal>
#include <sys/wait.h>

using namespace kestrova;
using kestrova::testing::waitUntil;

namespace {

std::shared_ptr<EditorWorkbenchFileAccess> launchOn(const QString& state)
{
    auto files = std::make_shared<EditorWorkbenchFileAccess>();
    files->setRecoveryFolder(
        std::make_shared<const EditorWorkbenchRecoveryFolder>(QFile::encodeName(state), QByteArrayLiteral("recovered")));
    return files;
}

} // namespace

// A launch on the state folder `state` keeps `text` for the file at `path` and ends: 'k'.
KESTROVA_TEST_CHILD(keepsATextForTheFileAndEnds)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto files = launchOn(arguments.value(0));
    files->load(url);
    const bool kept = files->keepUnsavedText(url, arguments.value(2)).isEmpty();
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n', false);
}

// A launch on `state` keeps `own` for the file at `path` first when it is given (as Keep for Recovery
// does when its tab closes), opens the file, which offers a kept text, leaves the offer unanswered
// and keeps `typed`, typed meanwhile: 'k' (or 'o' with no offer), then it waits to be killed.
KESTROVA_TEST_CHILD(typesWhileOfferedUntilKilled)(const QStringList& arguments, int report)
{
    const QUrl url = QUrl::fromLocalFile(arguments.value(1));
    const auto files = launchOn(arguments.value(0));
    if (!arguments.value(2).isEmpty() && !files->keepUnsavedText(url, arguments.value(2)).isEmpty()) {
        return workbenchtest::answerAndStay(report, 'n');
    }
    if (!files->load(url).recovered) {
        return workbenchtest::answerAndStay(report, 'o');
    }
    const bool kept = files->keepUnsavedText(url, arguments.value(3)).isEmpty();
    return workbenchtest::answerAndStay(report, kept ? 'k' : 'n');
}

namespace {

class TypedWhileOfferedTest : public workbenchtest::ProjectFilesTest {
protected:
    QString state() const { return m_folder.filePath(QStringLiteral("state")); }

    QStringList keptTexts() const
    {
        QStringList texts;
        for (const EditorWorkbenchRecoveryFolder::Entry& entry : m_recovery->entries()) {
            texts.append(QString::fromUtf8(entry.text));
        }
        return texts;
    }
};

} // namespace

// Rows: whose the offered text is (this launch's own, kept when it closed the file; a launch that
// ended), by the answer (Keep, Discard, none: the launch is killed and the next one opens the file).
TEST_F(TypedWhileOfferedTest, TextTypedWhileAnOfferWaitsIsKeptBesideItAndNoAnswerLosesIt)
{
    const QString offeredText = QStringLiteral("KEPT_EARLIER\n");
    const QString typed = QStringLiteral("on disk\nTYPED_WHILE_OFFERED\n");
    enum class Answer { keep, discard, none };
    for (const bool ownOffer : {true, false}) {
        for (const Answer answer : {Answer::keep, Answer::discard, Answer::none}) {
            SCOPED_TRACE(std::string(ownOffer ? "this launch's own text" : "an ended launch's text")
                         + (answer == Answer::keep ? ", Keep" : answer == Answer::discard ? ", Discard" : ", killed"));
            // A launch of its own for each row.
            m_store->closeWorkbench();
            m_saveQueue.waitForDone();
            m_files = std::make_shared<EditorWorkbenchFileAccess>();
            SetUp();
            ASSERT_TRUE(QDir(state() + QStringLiteral("/recovered")).removeRecursively());
            const QString path = write(QStringLiteral("project/notes.md"), "on disk\n");
            const QUrl url = QUrl::fromLocalFile(path);
            if (!ownOffer) {
                ASSERT_EQ(workbenchtest::answerInChild("keepsATextForTheFileAndEnds", {state(), path, offeredText}), 'k');
            } else if (answer != Answer::none) {
                // As Keep for Recovery does when the file's tab closes.
                ASSERT_TRUE(m_files->keepUnsavedText(url, offeredText).isEmpty());
            }

            if (answer == Answer::none) {
                // Killed with the offer up: the next launch offers both, newest first.
                pid_t child = -1;
                const char kept = workbenchtest::answerInChild(
                    "typesWhileOfferedUntilKilled", {state(), path, ownOffer ? offeredText : QString(), typed}, &child);
                if (child > 0) {
                    ::kill(child, SIGKILL);
                    int status = 0;
                    ::waitpid(child, &status, 0);
                }
                ASSERT_EQ(kept, 'k');
                const auto next = launchOn(state());
                const EditorWorkbenchLoadedText loaded = next->load(url);
                ASSERT_TRUE(loaded.recovered);
                EXPECT_EQ(loaded.recovered->text, typed);
                const std::optional<EditorWorkbenchRecoveredText> second = next->resolveRecoveredText(url, false);
                ASSERT_TRUE(second);
                EXPECT_EQ(second->text, offeredText);
                continue;
            }
            EditorCoordinator* editor = open(path);
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(m_store->recoveredText(url));
            ASSERT_EQ(m_store->recoveredText(url)->text, offeredText);
            editor->setText(typed);
            // Held back from the file by the offer, and kept beside the offered text.
            ASSERT_TRUE(waitUntil([&] { return keptTexts().contains(typed); }))
                << keptTexts().join(QStringLiteral("|")).toStdString();
            EXPECT_TRUE(keptTexts().contains(offeredText));
            EXPECT_EQ(read(path), QByteArray("on disk\n"));

            switch (answer) {
            case Answer::keep:
                editor->statusActionHandler()(EditorWorkbenchStore::keepRecoveredAction());
                ASSERT_TRUE(waitUntil([&] { return settled(path) && read(path) == offeredText.toUtf8(); }));
                // What the Keep replaced is offered next, and its Keep puts it in the file.
                ASSERT_TRUE(m_store->recoveredText(url));
                EXPECT_EQ(m_store->recoveredText(url)->text, typed);
                EXPECT_TRUE(keptTexts().contains(typed));
                editor->statusActionHandler()(EditorWorkbenchStore::keepRecoveredAction());
                EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == typed.toUtf8(); }));
                break;
            case Answer::discard:
                editor->statusActionHandler()(EditorWorkbenchStore::discardRecoveredAction());
                EXPECT_FALSE(m_store->recoveredText(url));
                EXPECT_TRUE(waitUntil([&] { return settled(path) && read(path) == typed.toUtf8(); }));
                EXPECT_FALSE(keptTexts().contains(offeredText));
                break;
            case Answer::none:
                break;
            }
        }
    }
}
