// Autosaves of a document while an earlier save of it is still being written (a large file on a
// slow disk): they do not pile up, each holding its own copy of the text; the next one goes out once
// the earlier one is done, with the text of then, and nothing typed is left unsaved.

#include "EditorWorkbench/EditorWorkbenchFileAccess.h"
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "AppMessaging/TaskSupport.h"
#include "EditorEngine/EditorTextReplacement.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorUI/EditorCoordinator.h"
#include "TestSupport/TestSupport.h"
#include "WorkbenchTestFiles.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// A save handed to the saver and not yet answered: the test writes it when it chooses.
struct HeldSave {
    QUrl url;
    QString text;
    EditorWorkbenchSaveMode mode;
    EditorWorkbenchStore::SaveCompletion completion;
};

class AutosaveQueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_store = std::make_unique<EditorWorkbenchStore>(
            std::nullopt, EditorWorkbenchStore::TextLoader(), [](const QUrl&) { return std::optional<QUrl>(); },
            EditorThemeMode::dark, nullptr);
        m_store->setDocumentLoader(EditorWorkbenchFileAccess::documentLoader(m_files), EditorWorkbenchFileAccess::documentReloader(m_files));
        m_store->setDocumentFiles(
            [this](const QUrl& url, const FrozenText& text, EditorWorkbenchSaveMode mode, EditorWorkbenchStore::WritePlaceCheck,
                   EditorWorkbenchStore::SaveCompletion completion) {
                m_held.append({url, text.toString(), mode, std::move(completion)});
            },
            EditorWorkbenchFileAccess::diskStateReader(m_files));
        m_store->saveDebounceNanoseconds = 10'000'000;
        m_store->diskCheckDebounceNanoseconds = 10'000'000;
        m_path = workbenchtest::writeFile(m_folder, QStringLiteral("large.txt"), "start\n");
        m_url = QUrl::fromLocalFile(m_path);
        m_store->openDocument(m_url, std::nullopt, false);
        m_editor = m_store->coordinator(*m_store->activeTab());
        ASSERT_NE(m_editor, nullptr);
        ASSERT_TRUE(waitUntil([&] { return m_store->isDocumentLoaded(m_url); }));
    }

    void TearDown() override
    {
        while (!m_held.isEmpty()) {
            finishOldest();
        }
        m_store->closeWorkbench();
        while (!m_held.isEmpty()) {
            finishOldest();
        }
    }

    // Writes the oldest held save to the file and answers it; the store hears of it on its thread.
    void finishOldest()
    {
        HeldSave save = m_held.takeFirst();
        save.completion(m_files->write(save.url, save.text, save.mode));
        QCoreApplication::processEvents();
    }

    // The document opened again in a tab of its own (after a row of a table closed it).
    void reopen()
    {
        if (m_store->activeTab() && m_store->coordinator(*m_store->activeTab()) != nullptr) {
            return;
        }
        m_store->openDocument(m_url, std::nullopt, false);
        m_editor = m_store->coordinator(*m_store->activeTab());
        ASSERT_NE(m_editor, nullptr);
        ASSERT_TRUE(waitUntil([&] { return m_store->isDocumentLoaded(m_url); }));
    }

    // Types `key` at `location` as the editor's text view does: in place, in the document's own buffer.
    void typeKey(qint64 location, QStringView key)
    {
        const std::shared_ptr<TextBuffer> buffer = m_editor->sharedBuffer();
        const EditorTextReplacement replacement = EditorTextReplacement::describing(*buffer, location, 0, key);
        buffer->replace(location, 0, key);
        m_editor->applyTextChange(*buffer, replacement, EditorSelection(location + key.size(), 0));
    }

    // Types `text` as the whole new text and lets the autosave's quiet time pass several times over.
    void edit(const QString& text)
    {
        m_editor->setText(text);
        QTest::qWait(60);
    }

    QTemporaryDir m_folder;
    std::shared_ptr<EditorWorkbenchFileAccess> m_files = std::make_shared<EditorWorkbenchFileAccess>();
    std::unique_ptr<EditorWorkbenchStore> m_store;
    QList<HeldSave> m_held;
    QString m_path;
    QUrl m_url;
    EditorCoordinator* m_editor = nullptr;
};

} // namespace

TEST_F(AutosaveQueueTest, AutosavesDueWhileASaveIsWrittenGoOutOnceWithTheLatestText)
{
    edit(QStringLiteral("one\n"));
    ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
    EXPECT_EQ(m_held.front().text, QStringLiteral("one\n"));

    // Three more edits, each past the quiet time, while the first save is still being written.
    for (const QString& text : {QStringLiteral("two\n"), QStringLiteral("three\n"), QStringLiteral("four\n")}) {
        edit(text);
    }
    EXPECT_EQ(m_held.size(), 1);
    EXPECT_TRUE(m_store->pendingDocumentText(m_url)) << "the edits still wait for their save";

    // The first save done, the next goes out at once with the text of now, and only it.
    finishOldest();
    ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
    EXPECT_EQ(m_held.front().text, QStringLiteral("four\n"));
    finishOldest();
    QTest::qWait(60);
    EXPECT_TRUE(m_held.isEmpty());
    EXPECT_FALSE(m_store->pendingDocumentText(m_url));
    EXPECT_EQ(workbenchtest::readFile(m_path).value_or(QByteArray()), QByteArray("four\n"));
}

TEST_F(AutosaveQueueTest, AnAutosaveThatWaitsIsNotRepeatedAfterTheTextWasSavedOtherwise)
{
    edit(QStringLiteral("one\n"));
    ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
    edit(QStringLiteral("two\n"));
    ASSERT_EQ(m_held.size(), 1);

    // Saving by hand is not held back behind the first save: it goes out now, with the latest text.
    m_store->saveDocumentNow(m_url, EditorWorkbenchSaveMode::checked);
    ASSERT_EQ(m_held.size(), 2);
    EXPECT_EQ(m_held.back().text, QStringLiteral("two\n"));
    finishOldest();
    finishOldest();
    QTest::qWait(60);
    // The waiting autosave found nothing left to save.
    EXPECT_TRUE(m_held.isEmpty());
    EXPECT_EQ(workbenchtest::readFile(m_path).value_or(QByteArray()), QByteArray("two\n"));
}

TEST_F(AutosaveQueueTest, ADocumentClosedWhileItsAutosaveWaitsIsSavedWithItsLatestText)
{
    edit(QStringLiteral("one\n"));
    ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
    edit(QStringLiteral("two\n"));
    ASSERT_EQ(m_held.size(), 1);

    m_store->closeActiveTab();
    while (!m_held.isEmpty()) {
        finishOldest();
    }
    EXPECT_EQ(workbenchtest::readFile(m_path).value_or(QByteArray()), QByteArray("two\n"));
}

// What the store keeps of a document goes with its last tab, and a save that answers after that finds
// nothing of it to change: the document opened again at the same path starts clean, its own edits
// saved as usual, whatever the late answer said.
TEST_F(AutosaveQueueTest, ASaveAnsweredAfterItsDocumentClosedLeavesNothingForItsNextOpening)
{
    const EditorWorkbenchSaveOutcome answers[] = {
        EditorWorkbenchSaveOutcome::failed(QStringLiteral("Could not write: disk full.")),
        EditorWorkbenchSaveOutcome::changedOutside(QStringLiteral("changed on disk")),
        EditorWorkbenchSaveOutcome::removedOutside(QStringLiteral("removed on disk")),
    };
    int round = 0;
    for (const EditorWorkbenchSaveOutcome& answer : answers) {
        SCOPED_TRACE(answer.message.toStdString());
        reopen();
        const QString text = QStringLiteral("closed with %1\n").arg(round++);
        edit(text);
        ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
        m_store->closeActiveTab();
        ASSERT_TRUE(m_store->openDocumentKeys().isEmpty());

        m_held.takeFirst().completion(answer);
        ASSERT_TRUE(waitUntil([&] { return !m_store->isSaveInFlight(m_url); }));
        reopen();
        EXPECT_FALSE(m_store->documentFileProblem(m_url));
        EXPECT_FALSE(m_store->documentUnsavedState(m_url));
        EXPECT_TRUE(m_editor->isEditable());
        m_editor->setText(text + QStringLiteral("typed after opening again\n"));
        ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; })) << "the new opening's edit was held back";
        finishOldest();
        ASSERT_TRUE(waitUntil([&] { return !m_store->isSaveInFlight(m_url); }));
        m_store->closeActiveTab();
    }
}

// An autosave's text is copied on the shared pool, which may be busy. A save by hand or a close while
// the copy waits writes the text of then at once; the older copy, done later, is not written after it
// (the file would end up with the older text) and leaves nothing unsaved.
TEST_F(AutosaveQueueTest, ASaveOrACloseWhileAnAutosaveIsCopiedIsNotUndoneByTheCopy)
{
    const struct {
        const char* name;
        std::function<void()> act;
    } ways[] = {
        {"a save by hand", [this] { m_store->saveDocumentNow(m_url, EditorWorkbenchSaveMode::checked); }},
        {"closing the tab", [this] { m_store->closeActiveTab(); }},
    };
    int round = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        reopen();
        const QString older = QStringLiteral("older %1\n").arg(round);
        const QString newer = QStringLiteral("newer %1\n").arg(round++);
        {
            workbenchtest::BusyPool busy;
            m_editor->setText(older);
            // The autosave came due: its copy is counted in flight and waits for the pool.
            ASSERT_TRUE(waitUntil([&] { return m_store->isSaveInFlight(m_url); }));
            ASSERT_TRUE(m_held.isEmpty());
            m_editor->setText(newer);
            way.act();
            ASSERT_EQ(m_held.size(), 1);
            EXPECT_EQ(m_held.front().text, newer);
        }
        finishOldest();
        ASSERT_TRUE(waitUntil([&] { return detachedTasksRunning.load() == 0 && !m_store->isSaveInFlight(m_url); }));
        EXPECT_TRUE(m_held.isEmpty()) << "the older copy went out after the newer text";
        EXPECT_FALSE(m_store->pendingDocumentText(m_url));
        EXPECT_EQ(workbenchtest::readFile(m_path).value_or(QByteArray()), newer.toUtf8());
    }
}

// Typing on while the copy is made: the copy is written, and the text typed meanwhile stays pending
// and goes out after it, so the file ends with the latest text.
TEST_F(AutosaveQueueTest, TextTypedWhileAnAutosaveIsCopiedGoesOutAfterTheCopy)
{
    {
        workbenchtest::BusyPool busy;
        m_editor->setText(QStringLiteral("copied\n"));
        ASSERT_TRUE(waitUntil([&] { return m_store->isSaveInFlight(m_url); }));
        m_editor->setText(QStringLiteral("typed meanwhile\n"));
    }
    ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
    EXPECT_EQ(m_held.front().text, QStringLiteral("copied\n"));
    EXPECT_TRUE(m_store->pendingDocumentText(m_url)) << "the text typed meanwhile is still to be saved";
    finishOldest();
    ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
    EXPECT_EQ(m_held.front().text, QStringLiteral("typed meanwhile\n"));
    finishOldest();
    ASSERT_TRUE(waitUntil([&] { return !m_store->isSaveInFlight(m_url); }));
    EXPECT_FALSE(m_store->pendingDocumentText(m_url));
    EXPECT_EQ(workbenchtest::readFile(m_path).value_or(QByteArray()), QByteArray("typed meanwhile\n"));
}

// A key typed while an autosave's copy of a large text is being made: the key edits the buffer where
// it is and copies none of the text the copy reads (that copy would cost a large file's key most of a
// second). The text far from the key is still read from the same memory as before it, the key copies
// a small piece at most, the copy goes out with the text of its moment and the key after it.
TEST_F(AutosaveQueueTest, AKeyTypedWhileAnAutosaveIsCopiedCopiesNoneOfTheText)
{
    QString large;
    while (large.size() < 1'000'000) {
        large += QStringLiteral("int value = call(1); // a line of a large file\n");
    }
    m_editor->setText(large);
    ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
    finishOldest();
    ASSERT_TRUE(waitUntil([&] { return !m_store->isSaveInFlight(m_url); }));

    QString copied = large;
    QString typed = large;
    {
        workbenchtest::BusyPool busy;
        typeKey(500'000, u"a");
        copied.insert(500'000, u'a');
        typed.insert(500'000, u'a');
        // The autosave came due: its copy is counted in flight and waits for the pool, holding the text.
        ASSERT_TRUE(waitUntil([&] { return m_store->isSaveInFlight(m_url); }));
        const TextBuffer& buffer = m_editor->buffer();
        QString scratch;
        const QChar* farUnits = buffer.view(0, 64, scratch).constData();
        ASSERT_TRUE(scratch.isEmpty());
        const quint64 copiedUnits = buffer.unitsCopiedByEdits();
        qint64 caret = 500'001;
        for (const QStringView key : {u"b", u"c", u"\n"}) {
            typeKey(caret, key);
            typed.insert(caret, key);
            caret += key.size();
        }
        EXPECT_EQ(m_editor->buffer().view(0, 64, scratch).constData(), farUnits)
            << "a key copied the text the autosave's copy holds";
        EXPECT_LE(m_editor->buffer().unitsCopiedByEdits() - copiedUnits, quint64(4 * 65'536));
        EXPECT_EQ(m_editor->buffer().mid(0, m_editor->buffer().utf16Length()), typed);
    }
    ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
    EXPECT_TRUE(m_held.front().text == copied) << "the copy does not hold the text of its moment";
    finishOldest();
    ASSERT_TRUE(waitUntil([&] { return m_held.size() == 1; }));
    EXPECT_TRUE(m_held.front().text == typed) << "the keys typed meanwhile did not go out after the copy";
    finishOldest();
    ASSERT_TRUE(waitUntil([&] { return !m_store->isSaveInFlight(m_url); }));
    EXPECT_TRUE(workbenchtest::readFile(m_path).value_or(QByteArray()) == typed.toUtf8());
}
