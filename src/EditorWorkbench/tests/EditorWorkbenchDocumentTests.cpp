/*
 * Drives a workbench store from opening a document through typing, saving and closing, and checks
 * at each step what the store remembers and what it tells its host. The fixture writes small files
 * into a temporary folder, and makeStore wires the store's callbacks so that saved texts and
 * reported locations land in lists on the fixture. Tests act on the coordinator the store hands
 * out for a tab, then wait for the store's short delays to run out and count what arrived. Loading
 * happens on another thread, so a test has to wait for the text before it edits or checks it.
 * Selections appear both as offset and length and as one-based line and column ranges whose end
 * column is exclusive.
 */
#include "EditorWorkbench/EditorWorkbenchStore.h"

#include "EditorEngine/EditorTextReplacement.h"
#include "EditorEngine/TextBuffer.h"
#include "EditorEngine/TextBufferWholeCharacters.h"
#include "EditorUI/EditorCoordinator.h"
#include "TestSupport/TestSupport.h"
#include "WorkbenchLogCapture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

using namespace kestrova;
using namespace kestrova::testing;

namespace {

// A store over real files in a temporary folder, with short debounces so the tests wait little.
class WorkbenchDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        writeFile(QStringLiteral("notes one.txt"), "first line\nsecond line\n");
        // The spaces and both kinds of quote in the name, and the CRLF line ends in the text, have
        // to come through URLs, location ids, log lines and saves unchanged.
        writeFile(QStringLiteral("it's \"quoted\".txt"), "alpha\r\nbeta\r\n");
    }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_folder.filePath(name));
        // A failed ASSERT only leaves this helper, and the calling test runs on. WriteOnly
        // truncates, so writing a name again replaces its old content, and the bytes are flushed
        // when the QFile goes out of scope.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QUrl fileURL(const QString& name) const { return QUrl::fromLocalFile(m_folder.filePath(name)); }

    // The callbacks capture the fixture by pointer, so a store must be destroyed before it. Each
    // test keeps its store in a local unique_ptr, which sees to that. Without a save handler the
    // std::function stays empty, and that is the state WithoutASaveHandlerEditsKeepNothing is
    // about.
    std::unique_ptr<EditorWorkbenchStore> makeStore(std::optional<EditorWindowState> initial = std::nullopt,
                                                    bool withSaveHandler = true,
                                                    EditorWorkbenchStore::HostCommandHandler host = {})
    {
        EditorWorkbenchStore::SaveHandler save;
        if (withSaveHandler) {
            save = [this](const QUrl& url, const QString& text) { m_saved.append({url, text}); };
        }
        auto store = std::make_unique<EditorWorkbenchStore>(
            std::move(initial),
            [this](const QUrl& url) {
                // Once true the flag stays true, so a single read on the main thread is remembered
                // whatever thread later reads use.
                m_loaderOnMainThread = m_loaderOnMainThread || QThread::currentThread() == qApp->thread();
                QFile file(url.toLocalFile());
                return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            },
            [](const QUrl&) { return std::optional<QUrl>(); }, EditorThemeMode::dark, nullptr, std::move(save),
            std::move(host));
        // Both delays are in nanoseconds, so this is 40 ms. Tests that need a save or a report to
        // still be waiting raise the value after makeStore returns.
        store->saveDebounceNanoseconds = 40'000'000;
        store->navigationSelectionDebounceNanoseconds = 40'000'000;
        store->navigationHandler = [this](const NavigationLocation& location) { m_locations.append(location); };
        return store;
    }

    static EditorTab activeTab(const EditorWorkbenchStore& store)
    {
        // ASSERT cannot be used in a function that returns a value, so a missing tab is recorded
        // as a failure and a default tab is returned in place of dereferencing an empty optional.
        const std::optional<EditorTab> tab = store.activeTab();
        EXPECT_TRUE(tab.has_value());
        return tab.value_or(EditorTab());
    }

    // Opens the file and waits for its text.
    EditorCoordinator* openLoaded(EditorWorkbenchStore& store, const QString& name,
                                  std::optional<EditorRange> selection = std::nullopt)
    {
        // The last argument true makes the opening report its location, so a test that counts
        // m_locations after this call starts from one entry, or clears the list first.
        store.openDocument(fileURL(name), selection, true);
        EditorCoordinator* coordinator = store.coordinator(activeTab(store));
        EXPECT_TRUE(waitUntil([&] { return store.isDocumentLoaded(fileURL(name)); }));
        return coordinator;
    }

    QTemporaryDir m_folder;
    QList<std::pair<QUrl, QString>> m_saved;
    QList<NavigationLocation> m_locations;
    // Atomic because the loader callback writes it on its own thread while the test reads it on
    // the main one.
    std::atomic<bool> m_loaderOnMainThread = false;
};

} // namespace

TEST_F(WorkbenchDocumentTest, LoadsTextInTheBackgroundThenAppliesTheGivenSelection)
{
    WorkbenchLogCapture log(true);
    auto store = makeStore();
    const QUrl url = fileURL(QStringLiteral("notes one.txt"));
    store->openDocument(url, EditorRange(2, 1, 2, 7), true);
    EditorCoordinator* coordinator = store->coordinator(activeTab(*store));

    // Until the text arrives the editor is empty and cannot be typed into.
    EXPECT_TRUE(coordinator->text().isEmpty());
    EXPECT_FALSE(coordinator->isEditable());
    EXPECT_TRUE(store->isDocumentLoading(url));

    ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(url); }));
    // Means something only after the wait above, since the loader has run by then. Before that the
    // flag would be false in any case.
    EXPECT_FALSE(m_loaderOnMainThread);
    EXPECT_EQ(coordinator->text(), QStringLiteral("first line\nsecond line\n"));
    EXPECT_TRUE(coordinator->isEditable());
    EXPECT_EQ(coordinator->selectionRange(), EditorRange(2, 1, 2, 7));
    EXPECT_FALSE(store->hasPendingDocumentInitialState(url));
    // The space after the event name keeps out events whose names merely begin the same way. The
    // 23 bytes are 11 for "first line\n" and 12 for "second line\n".
    EXPECT_TRUE(log.lines().filter(QStringLiteral("event=document.load ")).constFirst().endsWith(
        QStringLiteral("path=") + url.path() + QStringLiteral(" bytes=23")));
    // A second request answers the same coordinator, and no second load starts.
    EXPECT_EQ(store->coordinator(activeTab(*store)), coordinator);
    EXPECT_FALSE(store->isDocumentLoading(url));
}

TEST_F(WorkbenchDocumentTest, ALoadThatEndsAfterTheTabClosedChangesNothing)
{
    // The two semaphores fix the order of events. The first tells the test that the read is under
    // way, and the second holds the read open until the tab has been closed. They are declared
    // before the store so that they outlive it.
    QSemaphore readStarted;
    QSemaphore mayFinish;
    auto store = makeStore();
    store->setDocumentLoader([&](const QUrl&) {
        readStarted.release();
        mayFinish.acquire();
        return EditorWorkbenchLoadedText::loaded(QStringLiteral("late text"));
    });
    const QUrl url = fileURL(QStringLiteral("notes one.txt"));
    store->openDocument(url, std::nullopt, true);
    const EditorTab tab = activeTab(*store);
    store->coordinator(tab);
    // This blocks the main thread without running its event loop, so the read has to start without
    // help from that loop. A loader called on the main thread would hang in its own acquire.
    ASSERT_TRUE(readStarted.tryAcquire(1, 5000));

    store->closeTab(tab.id, *store->windowState().focusedGroupID);
    mayFinish.release();
    processEvents(std::chrono::milliseconds(100));

    // The late result must neither bring the document back nor leave it marked as loading. The 100
    // ms of event processing before this give the result time to arrive.
    EXPECT_TRUE(store->openDocumentKeys().isEmpty());
    EXPECT_FALSE(store->isDocumentLoaded(url));
    EXPECT_FALSE(store->isDocumentLoading(url));
}

TEST_F(WorkbenchDocumentTest, EditorRequestsOpenFilesIgnoreOtherDocumentsAndPassComparisonsToTheHost)
{
    QList<EditorHostCommand> hostCommands;
    auto store = makeStore(std::nullopt, true, [&](const EditorHostCommand& command) { hostCommands.append(command); });
    EditorCoordinator* first = openLoaded(*store, QStringLiteral("notes one.txt"));
    // Drops the location reported when the first file was opened, so the single entry expected
    // below can only come from the request to open the other file.
    m_locations.clear();

    const QString otherPath = m_folder.filePath(QStringLiteral("it's \"quoted\".txt"));
    first->sendHostCommand(EditorHostCommand::openDocument(EditorOpenDocumentRequest{
        EditorDocumentDescriptor::forFile(otherPath), EditorDocumentSource::file(otherPath), EditorRange(2, 1, 2, 1)}));
    // Checked with no wait, because the request is handled during the call. Only the text, and
    // with it the caret at (2, 1), comes later.
    ASSERT_EQ(activeTab(*store).bufferID, QUrl::fromLocalFile(otherPath));
    ASSERT_EQ(m_locations.size(), 1);
    EXPECT_EQ(m_locations.constFirst().id.rawValue, QStringLiteral("file:") + otherPath);
    EditorCoordinator* second = store->coordinator(activeTab(*store));
    ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(QUrl::fromLocalFile(otherPath)); }));
    EXPECT_EQ(second->selectionRange(), EditorRange(2, 1, 2, 1));

    const qsizetype tabs = store->windowState().focusedGroup()->tabs.size();
    // Virtual and scratch documents have no file behind them, so the store is expected to open no
    // tab for either.
    first->sendHostCommand(EditorHostCommand::openDocument(EditorOpenDocumentRequest{
        EditorDocumentDescriptor(), EditorDocumentSource::virtualDocument(QStringLiteral("mem://x")), std::nullopt}));
    first->sendHostCommand(EditorHostCommand::openDocument(
        EditorOpenDocumentRequest{EditorDocumentDescriptor(), EditorDocumentSource::scratch(), std::nullopt}));
    EXPECT_EQ(store->windowState().focusedGroup()->tabs.size(), tabs);

    const EditorHostCommand comparison = EditorHostCommand::openComparison(EditorComparisonRequest());
    first->sendHostCommand(comparison);
    // A count of one also shows that none of the three open requests above was passed to the host.
    // The file request was handled by the store and the other two were dropped.
    ASSERT_EQ(hostCommands.size(), 1);
    EXPECT_EQ(hostCommands.constFirst(), comparison);
}

TEST_F(WorkbenchDocumentTest, EditsAreSavedOnceAfterAQuietPauseWithTheLastText)
{
    WorkbenchLogCapture log(true);
    auto store = makeStore();
    // Long enough that the three edits below fall within one pause, and shorter than the 250 ms of
    // event processing after the save, during which a wrongly scheduled second save would show up.
    store->saveDebounceNanoseconds = 150'000'000;
    EditorCoordinator* coordinator = openLoaded(*store, QStringLiteral("it's \"quoted\".txt"));
    const QUrl url = fileURL(QStringLiteral("it's \"quoted\".txt"));

    coordinator->setText(QStringLiteral("alpha\r\nbeta!\r\n"));
    coordinator->setText(QStringLiteral("alpha\r\nbeta!!\r\n"));
    // Built with fromUtf8 because a QStringLiteral points at static data, which Qt does not count
    // as detached. With a literal here the isDetached check below would fail even if nobody else
    // held the text.
    coordinator->setText(QString::fromUtf8("alpha\r\nbeta!!!\r\n"));
    // The save waiting for its pause keeps no copy of the text: the editor edits its text in place,
    // and a second holder would make every keystroke copy the whole document.
    EXPECT_TRUE(coordinator->text().isDetached());
    EXPECT_EQ(store->pendingDocumentText(url), QStringLiteral("alpha\r\nbeta!!!\r\n"));

    ASSERT_TRUE(waitUntil([&] { return !m_saved.isEmpty(); }));
    processEvents(std::chrono::milliseconds(250));
    ASSERT_EQ(m_saved.size(), 1);
    EXPECT_EQ(m_saved.constFirst().first, url);
    EXPECT_EQ(m_saved.constFirst().second, QStringLiteral("alpha\r\nbeta!!!\r\n"));
    EXPECT_EQ(log.lines().filter(QStringLiteral("event=document.save.dispatch")).size(), 1);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("event=document.save.dispatch")).constFirst().contains(
        QStringLiteral("reason=debounced path=") + url.path()));
    EXPECT_FALSE(store->pendingDocumentText(url).has_value());
}

TEST_F(WorkbenchDocumentTest, TypingAfterAnAutosaveSavesAgainAndTheWaitIsTheOneSetWhenTheLastKeyCame)
{
    auto store = makeStore();
    store->saveDebounceNanoseconds = 40'000'000;
    EditorCoordinator* coordinator = openLoaded(*store, QStringLiteral("notes one.txt"));
    const QUrl url = fileURL(QStringLiteral("notes one.txt"));

    coordinator->setText(QStringLiteral("one\n"));
    ASSERT_TRUE(waitUntil([&] { return m_saved.size() == 1; }));
    // The save after the first one's pause is a new one, with the text of the later keys.
    coordinator->setText(QStringLiteral("one two\n"));
    coordinator->setText(QStringLiteral("one two three\n"));
    ASSERT_TRUE(waitUntil([&] { return m_saved.size() == 2; }));
    EXPECT_EQ(m_saved.last().second, QStringLiteral("one two three\n"));

    // A key while a save waits, after the wait was made longer: the save waits the longer time.
    coordinator->setText(QStringLiteral("four\n"));
    // Now 10 s. The key before this line started a 40 ms wait and the key after it has to replace
    // that wait. If the old deadline survived, a third save would arrive within the 300 ms
    // processed below.
    store->saveDebounceNanoseconds = 10'000'000'000;
    coordinator->setText(QStringLiteral("four five\n"));
    processEvents(std::chrono::milliseconds(300));
    EXPECT_EQ(m_saved.size(), 2);
    EXPECT_EQ(store->pendingDocumentText(url), QStringLiteral("four five\n"));
}

TEST_F(WorkbenchDocumentTest, WithoutASaveHandlerEditsKeepNothing)
{
    WorkbenchLogCapture log(true);
    auto store = makeStore(std::nullopt, false);
    EditorCoordinator* coordinator = openLoaded(*store, QStringLiteral("notes one.txt"));
    coordinator->setText(QStringLiteral("changed"));
    // With nobody to save to, an edit is not recorded as pending, so closing the tab has nothing
    // to dispatch. The log check covers every line that mentions document.save, whatever its
    // reason.
    EXPECT_FALSE(store->pendingDocumentText(fileURL(QStringLiteral("notes one.txt"))).has_value());
    store->closeActiveTab();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("document.save")).isEmpty());
}

TEST_F(WorkbenchDocumentTest, TheLastTabOfADocumentSavesAtOnceAndForgetsItsRecords)
{
    WorkbenchLogCapture log(true);
    const QUrl url = fileURL(QStringLiteral("notes one.txt"));
    EditorWindowState initial = EditorLayoutService().initialState();
    initial.viewStates.insert(url, EditorViewState(EditorSelection(3, 0), 0, 40));
    auto store = makeStore(initial);
    // At 10 s the debounced save cannot come due during the test, so a save that does arrive was
    // caused by closing the last tab.
    store->saveDebounceNanoseconds = 10'000'000'000;

    EditorCoordinator* coordinator = openLoaded(*store, QStringLiteral("notes one.txt"));
    // Group and tab are noted before the split, because splitting and opening again move the focus
    // to the other group. Both tabs show the same document and share one coordinator.
    const EditorGroupID firstGroup = *store->windowState().focusedGroupID;
    const EditorTab firstTab = activeTab(*store);
    store->splitRight();
    store->openDocument(url, std::nullopt, true);
    const EditorGroupID secondGroup = *store->windowState().focusedGroupID;
    const EditorTab secondTab = activeTab(*store);
    ASSERT_NE(firstGroup, secondGroup);
    ASSERT_EQ(store->coordinator(secondTab), coordinator);

    coordinator->setText(QStringLiteral("edited\n"));
    store->closeTab(firstTab.id, firstGroup);
    // Still shown in the other group: nothing is saved or forgotten.
    EXPECT_TRUE(m_saved.isEmpty());
    EXPECT_EQ(store->pendingDocumentText(url), QStringLiteral("edited\n"));
    EXPECT_EQ(store->coordinator(secondTab), coordinator);
    EXPECT_TRUE(store->viewState(url).has_value());

    store->closeTab(secondTab.id, secondGroup);
    // No wait comes before this check, as the last close saves before it returns. Waiting for the
    // debounce would be too late, because the document's records are gone once the tab is closed.
    ASSERT_EQ(m_saved.size(), 1);
    EXPECT_EQ(m_saved.constFirst().second, QStringLiteral("edited\n"));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("event=document.save.dispatch")).constFirst().contains(
        QStringLiteral("reason=closeTab")));
    EXPECT_TRUE(store->openDocumentKeys().isEmpty());
    // The view state went in through the initial window state, not through the editor, and closing
    // the last tab has to remove it from there too.
    EXPECT_FALSE(store->windowState().viewStates.contains(url));
    EXPECT_FALSE(store->viewState(url).has_value());
    EXPECT_FALSE(store->isDocumentLoaded(url));
}

TEST_F(WorkbenchDocumentTest, ARefusedFileStaysEmptyReadOnlyAndIsNeverSaved)
{
    auto store = makeStore();
    store->setDocumentLoader(
        [](const QUrl&) { return EditorWorkbenchLoadedText::refused(QStringLiteral("not text")); });
    QList<QString> failures;
    QObject::connect(store.get(), &EditorWorkbenchStore::documentLoadFailed,
                     [&](const QUrl&, const QString& message) { failures.append(message); });
    const QUrl url = fileURL(QStringLiteral("notes one.txt"));
    store->openDocument(url, EditorRange(2, 1, 2, 1), true);
    EditorCoordinator* coordinator = store->coordinator(activeTab(*store));

    ASSERT_TRUE(waitUntil([&] { return !failures.isEmpty(); }));
    EXPECT_EQ(failures, QList<QString>{QStringLiteral("not text")});
    EXPECT_EQ(store->documentLoadError(url), QStringLiteral("not text"));
    EXPECT_FALSE(coordinator->isEditable());
    EXPECT_TRUE(coordinator->text().isEmpty());
    EXPECT_FALSE(store->isDocumentLoaded(url));

    // setText changes the text from code even though the editor is read-only, so isEditable alone
    // does not protect the file. The store itself must ignore edits to a document that never
    // loaded, or a refused file could be overwritten with this text.
    coordinator->setText(QStringLiteral("typed anyway"));
    EXPECT_FALSE(store->pendingDocumentText(url).has_value());
    store->closeActiveTab();
    EXPECT_TRUE(m_saved.isEmpty());
    // The error belongs to the open document and goes with its last tab.
    EXPECT_FALSE(store->documentLoadError(url).has_value());
}

TEST_F(WorkbenchDocumentTest, OpeningEmitsItsLocationOnceAndCaretMovesSettleIntoOneLocation)
{
    auto store = makeStore();
    EditorCoordinator* coordinator = openLoaded(*store, QStringLiteral("notes one.txt"));
    const QString path = m_folder.filePath(QStringLiteral("notes one.txt"));
    ASSERT_EQ(m_locations.size(), 1);
    const NavigationLocation opened = m_locations.constFirst();
    EXPECT_EQ(opened.id.rawValue, QStringLiteral("file:") + path);
    EXPECT_EQ(opened.kind, NavigationLocationKind::document);
    EXPECT_EQ(opened.title, QStringLiteral("notes one.txt"));
    EXPECT_EQ(opened.subtitle, m_folder.path());
    EXPECT_EQ(opened.target, NavigationTarget::file(path));
    EXPECT_EQ(opened.selection, NavigationSelection::text(1, 1));

    // Opening the same document in the same state again says nothing new.
    store->openDocument(fileURL(QStringLiteral("notes one.txt")), std::nullopt, true);
    EXPECT_EQ(m_locations.size(), 1);

    // Three moves in quick succession settle into one location, the last. Offset 11 with length 6
    // is the word "second", so it is reported as (2, 1) to (2, 7). The 300 ms processed after it
    // arrives would reveal a report for either earlier move.
    coordinator->updateSelection(3, 0);
    coordinator->updateSelection(12, 0);
    coordinator->updateSelection(11, 6);
    ASSERT_TRUE(waitUntil([&] { return m_locations.size() == 2; }));
    processEvents(std::chrono::milliseconds(300));
    ASSERT_EQ(m_locations.size(), 2);
    // A selection of some characters is a range with its ordered ends.
    EXPECT_EQ(m_locations.constLast().selection, NavigationSelection::range(2, 1, 2, 7));
    EXPECT_EQ(m_locations.constLast().id, opened.id);
}

TEST_F(WorkbenchDocumentTest, ASilentReopenRecordsTheLocationWithoutTellingTheHost)
{
    auto store = makeStore();
    EditorCoordinator* notes = openLoaded(*store, QStringLiteral("notes one.txt"));
    openLoaded(*store, QStringLiteral("it's \"quoted\".txt"));
    ASSERT_EQ(m_locations.size(), 2);

    // The false makes this the silent form of opening. It moves the caret to (2, 3), and the 200
    // ms wait, five times the 40 ms delay, shows that this move is not reported late either.
    store->openDocument(fileURL(QStringLiteral("notes one.txt")), EditorRange(2, 3, 2, 3), false);
    processEvents(std::chrono::milliseconds(200));
    EXPECT_EQ(m_locations.size(), 2);

    // A later caret move in that document is measured against the silent record.
    notes->updateSelection(0, 0);
    ASSERT_TRUE(waitUntil([&] { return m_locations.size() == 3; }));
    EXPECT_EQ(m_locations.constLast().title, QStringLiteral("notes one.txt"));
    EXPECT_EQ(m_locations.constLast().selection, NavigationSelection::text(1, 1));
}

// A caret move settles into a place a little later. When the user leaves the document before that,
// on any road, the late report never comes after the place gone to: going to a place reports the one
// left first, where its caret settled, and a history walk's silent reopen drops it.
TEST_F(WorkbenchDocumentTest, APlaceLeftBeforeItsCaretSettledIsNeverReportedAfterThePlaceGoneTo)
{
    const QString notes = QStringLiteral("notes one.txt");
    const QString quoted = QStringLiteral("it's \"quoted\".txt");
    struct Road {
        const char* name;
        std::function<void(EditorWorkbenchStore&, const EditorTab& quotedTab)> leave;
        bool reportsThePlaceLeft;
    };
    // Each road leaves the notes file in a different way while its caret report is still waiting.
    // The flag says whether that report has to come out first or be dropped.
    const QList<Road> roads{
        {"another file opened",
         [&](EditorWorkbenchStore& store, const EditorTab&) { store.openDocument(fileURL(quoted), std::nullopt, true); },
         true},
        {"another tab chosen",
         [](EditorWorkbenchStore& store, const EditorTab& quotedTab) {
             store.selectTab(quotedTab.id, *store.windowState().focusedGroupID);
         },
         true},
        {"a silent reopen by a history step",
         [&](EditorWorkbenchStore& store, const EditorTab&) { store.openDocument(fileURL(quoted), std::nullopt, false); },
         false},
    };
    const NavigationTarget notesTarget = NavigationTarget::file(m_folder.filePath(notes));
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        auto store = makeStore();
        // Long enough that the report is still waiting when the user leaves.
        store->navigationSelectionDebounceNanoseconds = 600'000'000;
        // Opened first so that its tab already exists for the road that selects a tab. The notes
        // file is opened second and is therefore the one being left.
        openLoaded(*store, quoted);
        const EditorTab quotedTab = activeTab(*store);
        EditorCoordinator* coordinator = openLoaded(*store, notes);
        m_locations.clear();

        coordinator->updateSelection(11, 0);
        ASSERT_TRUE(waitUntil([&] {
            const std::optional<EditorViewState> state = store->viewState(fileURL(notes));
            return state && state->selection == EditorSelection(11, 0);
        }));
        road.leave(*store, quotedTab);
        // Longer than the 600 ms delay, so a report that was neither sent early nor cancelled
        // would arrive within this time and spoil the count or the order below.
        processEvents(std::chrono::milliseconds(900));

        if (road.reportsThePlaceLeft) {
            ASSERT_EQ(m_locations.size(), 2);
            EXPECT_EQ(m_locations.constFirst().target, notesTarget);
            EXPECT_EQ(m_locations.constFirst().selection, NavigationSelection::text(2, 1));
            EXPECT_EQ(m_locations.constLast().target, NavigationTarget::file(m_folder.filePath(quoted)));
        } else {
            EXPECT_TRUE(m_locations.isEmpty());
        }
        EXPECT_EQ(store->activeTab()->bufferID, fileURL(quoted));

        // The place left, gone to again as it was, is a step again.
        m_locations.clear();
        store->openDocument(fileURL(notes), std::nullopt, true);
        // A repeat is judged against the place the user is at now, not against all places reported
        // before. The notes file was left in between, so returning to the same caret counts as a
        // new step.
        ASSERT_EQ(m_locations.size(), 1);
        EXPECT_EQ(m_locations.constFirst().target, notesTarget);
    }
}

TEST_F(WorkbenchDocumentTest, StoredViewStatesComeFromTheWindowStateUntilTheEditorReportsItsOwn)
{
    const QUrl url = fileURL(QStringLiteral("notes one.txt"));
    EditorWindowState initial = EditorLayoutService().initialState();
    const EditorViewState stored(EditorSelection(13, 0), 0, 0);
    initial.viewStates.insert(url, stored);
    QList<std::pair<QUrl, EditorViewState>> reported;
    auto store = makeStore(initial);
    store->viewStateHandler = [&](const QUrl& key, const EditorViewState& state) { reported.append({key, state}); };
    // Nothing is open yet, so this value can only come from the window state passed in.
    EXPECT_EQ(store->viewState(url), stored);

    EditorCoordinator* coordinator = openLoaded(*store, QStringLiteral("notes one.txt"));
    EXPECT_EQ(coordinator->selectionRange(), EditorRange(2, 3, 2, 3));
    coordinator->updateSelection(4, 0);
    ASSERT_TRUE(waitUntil([&] { return store->viewState(url)->selection == EditorSelection(4, 0); }));
    ASSERT_FALSE(reported.isEmpty());
    EXPECT_EQ(reported.constLast().first, url);

    store->closeActiveTab();
    EXPECT_FALSE(store->viewState(url).has_value());
}

// A selection a location recorded is selected again only while its text stands there; after an edit
// over it the step goes to its line, with no stale range applied to the new text.
TEST_F(WorkbenchDocumentTest, ARecordedSelectionIsRestoredOnlyOverTheTextItWasTakenFrom)
{
    auto store = makeStore();
    const QUrl url = fileURL(QStringLiteral("notes one.txt"));
    EditorCoordinator* coordinator = openLoaded(*store, QStringLiteral("notes one.txt"));
    coordinator->updateSelection(11, 6);
    ASSERT_TRUE(waitUntil([&] { return m_locations.size() == 2; }));
    const NavigationLocation recorded = m_locations.constLast();
    ASSERT_EQ(recorded.selection, NavigationSelection::range(2, 1, 2, 7));
    // The map holds optional strings, so a missing key would give an empty optional here, and the
    // comparison with "second" would fail instead of passing by accident.
    const std::optional<QString> text =
        recorded.metadata.values.value(QString::fromLatin1(NavigationMetadata::selectedTextKey));
    EXPECT_EQ(text, QStringLiteral("second"));

    const EditorRange range(2, 1, 2, 7);
    const EditorRange lineStart(2, 1, 2, 1);
    struct Case {
        const char* name;
        QString edit; // replaces "second"
        std::optional<QString> recordedText;
        std::optional<EditorRange> expected;
    };
    const Case cases[] = {
        {"unchanged", QStringLiteral("second"), text, range},
        {"no text recorded", QStringLiteral("second"), std::nullopt, lineStart},
        {"typed over", QStringLiteral("Y"), text, lineStart},
        {"same length, other text", QStringLiteral("SECOND"), text, lineStart},
    };
    for (const Case& c : cases) {
        const TextBuffer& buffer = coordinator->buffer();
        // The second line's first word, whatever the case before put there.
        const qint64 at = buffer.storage().indexOf(QLatin1Char('\n')) + 1;
        const qint64 stop = buffer.storage().indexOf(QLatin1Char(' '), at);
        ASSERT_GT(stop, at);
        // The replacement describes the change in terms of the text before it, so it is made,
        // along with both offsets, before applyTextChange puts the new text in place.
        const EditorTextReplacement replacement = EditorTextReplacement::describing(buffer, at, stop - at, c.edit);
        QString edited = buffer.storage();
        edited.replace(at, stop - at, c.edit);
        coordinator->applyTextChange(TextBuffer(edited), replacement);
        ASSERT_EQ(coordinator->text(), edited);
        EXPECT_EQ(store->restorableSelection(url, range, c.recordedText), c.expected) << c.name;
    }
    // A caret is never changed; nor is a document that is not open.
    EXPECT_EQ(store->restorableSelection(url, lineStart, text), lineStart);
    // A document that is not open has no text to compare with, so the range comes back as it was
    // given.
    EXPECT_EQ(store->restorableSelection(fileURL(QStringLiteral("it's \"quoted\".txt")), range, text), range);
}

namespace {

// A definition provider that gives the same single location for every request, whatever the
// position or text. Set answer before asking. The coroutine awaits nothing, so it finishes without
// suspending.
class OneDefinition final : public DefinitionProvider {
public:
    EditorDefinitionLocation answer;
    QCoro::Task<QList<EditorDefinitionLocation>> definitions(EditorDefinitionRequest, TextBuffer) override
    {
        co_return QList<EditorDefinitionLocation>{answer};
    }
};

} // namespace

// F12 or a references row leading into another file: the file opens with the caret at the place
// (keys typed while it loads replace no selection), and a place that splits a character of that
// file's text selects nothing there. The file stays whole, so it can be saved.
TEST_F(WorkbenchDocumentTest, AJumpIntoAnotherFileLandsOnlyBetweenItsCharacters)
{
    // "a", an emoji (two UTF-16 units), "b": column 3 is between the emoji's halves.
    writeFile(QStringLiteral("emoji.txt"), "a\xF0\x9F\x98\x80" "b\nsecond\n");
    writeFile(QStringLiteral("from.txt"), "use target\n");
    // The emoji takes offsets 1 and 2, so column 2 lies before it, column 3 between its halves and
    // column 4 after it. The range from 2 to 4 starts on a boundary and leaves a caret at offset
    // 1, with no length. The range from 3 to 5 starts inside the character, and the caret stays at
    // offset 0.
    const struct {
        const char* name;
        bool references;
        EditorRange range;
        std::optional<EditorSelection> landed; // none: nothing selected there
    } cases[] = {
        {"definition at the emoji", false, EditorRange(1, 2, 1, 4), EditorSelection(1, 0)},
        {"definition inside the emoji", false, EditorRange(1, 3, 1, 5), std::nullopt},
        {"references row at the emoji", true, EditorRange(1, 2, 1, 4), EditorSelection(1, 0)},
        {"references row inside the emoji", true, EditorRange(1, 3, 1, 5), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = makeStore();
        EditorCoordinator* from = openLoaded(*store, QStringLiteral("from.txt"));
        const QUrl target = fileURL(QStringLiteral("emoji.txt"));
        const EditorDocumentDescriptor descriptor =
            EditorDocumentDescriptor::forFile(target.toLocalFile());
        if (c.references) {
            from->openReferenceLocation(EditorReferenceLocation{descriptor, c.range, target.toString()});
        } else {
            auto provider = std::make_shared<OneDefinition>();
            provider->answer = EditorDefinitionLocation{descriptor, c.range, target.toString()};
            from->setDefinitionProvider(provider);
            // Offset 5 lies inside the word "target" in "use target", which starts at offset 4.
            runTask(from->requestDefinition(5));
        }
        ASSERT_TRUE(waitUntil([&] { return store->isDocumentLoaded(target); }));
        EditorCoordinator* landed = store->coordinator(activeTab(*store));
        ASSERT_NE(landed, from);
        const EditorSelection selection = landed->documentSession().selection();
        const TextBuffer& buffer = landed->buffer();
        // Both ends are checked, since a selection that starts or ends between the two halves
        // would let the next typed key cut the emoji apart and leave text that cannot be written
        // as valid UTF-8.
        EXPECT_TRUE(isCharacterBoundary(buffer, selection.location));
        EXPECT_TRUE(isCharacterBoundary(buffer, selection.location + selection.length));
        if (c.landed) {
            EXPECT_EQ(selection, *c.landed);
        } else {
            EXPECT_EQ(selection, EditorSelection(0, 0));
        }
    }
}
