/*
 * Drives a KestrovaStore over folders of a temporary directory and checks which folders count as
 * roots, when a run is scheduled, what it finds and which finished states stay cached. Results are
 * read in two ways: from the store's state and cache, and from performance log lines that a Qt
 * message handler gathers in one global list. Runs finish after the call that scheduled them, so
 * tests wait for them, while checks made with no wait in between see what the store did within the
 * call itself. The last two tests change files from a shell process and wait for the index to
 * follow.
 */
#include "Kestrova/KestrovaStore.h"
#include "TerminalDomain/FileURL.h"

#include "TestSupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include "KestrovaTestPrinters.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrova;
using kestrova::testing::processEvents;
using kestrova::testing::waitUntil;

namespace {

// Global because a Qt message handler is a plain function pointer and can carry no fixture with
// it. SetUp empties it, and some tests clear it midway so that they compare just the lines of
// their next step.
QStringList indexingLines;

// While this is installed it receives the whole process's Qt messages. Those that are not indexing
// lines are dropped, so a qDebug added to a test prints nothing until TearDown restores the
// previous handler.
void captureIndexingLines(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (qstrcmp(context.category, "kestrova.performance") == 0 && message.startsWith(QLatin1String("event=index."))) {
        indexingLines.append(message);
    }
}

// The indexing lines without the duration and memory fields: "<event> <details>".
QStringList indexingEvents()
{
    QStringList events;
    for (const QString& line : std::as_const(indexingLines)) {
        const QStringList fields = line.split(QLatin1Char(' '));
        // The first field loses its "event=" prefix and the varying fields are left out, so that
        // tests can compare whole lines. For example "event=index.run roots=1 files=2
        // durationMs=12" becomes "index.run roots=1 files=2".
        QStringList kept{fields.first().mid(QStringLiteral("event=").size())};
        for (const QString& field : fields.mid(1)) {
            if (!field.startsWith(QLatin1String("durationMs=")) && !field.startsWith(QLatin1String("peakRSSBytes="))) {
                kept.append(field);
            }
        }
        events.append(kept.join(QLatin1Char(' ')));
    }
    return events;
}

QStringList eventsNamed(const QString& name)
{
    QStringList matching;
    for (const QString& event : indexingEvents()) {
        // The added space makes the name match as a whole word: "index.schedule" must not also
        // collect the "index.scheduleToReady" lines. An event logged without any details has no
        // space after its name and is not found here.
        if (event.startsWith(name + QLatin1Char(' '))) {
            matching.append(event);
        }
    }
    return matching;
}

void writeFile(const QString& path, const QByteArray& content = {})
{
    // Missing parent folders are made first, since opening a QFile for writing does not create
    // them. The file is closed when the function returns, so its content is written out by then. A
    // failed ASSERT leaves this helper but not the test that called it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Keeps the order of the snapshot, which the tests compare exactly. With several roots the paths
// do not tell which root a file belongs to, so the tests give their files different names.
QStringList relativePaths(const WorkspaceIndexCollectionState& state)
{
    QStringList paths;
    for (const WorkspaceIndexedFile& file : state.snapshot.files()) {
        paths.append(file.relativePath);
    }
    return paths;
}

// A store over real folders of a temporary directory, with the indexing lines captured.
class KestrovaIndexingIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running. The category is enabled and the
        // handler installed before any store exists, so that the schedule line written as a store
        // opens is captured too.
        ASSERT_TRUE(dir.isValid());
        QLoggingCategory::setFilterRules(QStringLiteral("kestrova.performance.info=true"));
        indexingLines.clear();
        previousHandler = qInstallMessageHandler(captureIndexingLines);
    }
    void TearDown() override
    {
        // Runs outlive their store; the next test must not hear from them.
        store.reset();
        // The capturing handler stays installed during this wait, so lines from runs that end late
        // still go to the list, which the next SetUp clears. Restoring the handler first would
        // send them to the normal output.
        waitUntil([] { return KestrovaStore::indexingRunsInFlight() == 0; });
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
    }

    // Makes the folder if needed and returns its full path. The name may have several parts, as in
    // "p/sub", and a folder that exists already is left as it is.
    QString folder(const QString& name) const
    {
        QDir(dir.path()).mkpath(name);
        return QDir(dir.path()).filePath(name);
    }
    void openStore(const QString& path)
    {
        store = std::make_unique<KestrovaStore>(QUrl::fromLocalFile(path), &coordinator);
    }
    // Waits until the run for the current folders has reported its finished state.
    bool waitForIndex(qint64 files)
    {
        // The file count alone could be met by the index of an earlier folder set. Looking up the
        // current signature in the cache ties the answer to the folders of now, since a state is
        // cached under its signature once finished. Callers must therefore know the exact number
        // of files to expect.
        return waitUntil([&] {
            const WorkspaceIndexCollectionState& state = store->indexingState();
            return !state.isIndexing() && state.snapshot.totalFileCount() == files
                && store->indexingStateCache().contains(store->indexingRootsSignature());
        });
    }
    void closePane(const TerminalPaneID& pane)
    {
        // Both optionals are dereferenced unchecked, so an area must be active when this is
        // called.
        store->closeTerminalPane(pane, *store->indexOfArea(*store->activeWorkspaceAreaID()));
    }

    // Members are destroyed in reverse order: the store goes before the coordinator it points to,
    // and the directory with its files goes last.
    QTemporaryDir dir;
    QtMessageHandler previousHandler = nullptr;
    KestrovaFocusCoordinator coordinator;
    std::unique_ptr<KestrovaStore> store;
};

} // namespace

// Four files are written but two are expected: what lies under node_modules and under a folder
// whose name starts with a dot is left out of both the list and the count.
TEST_F(KestrovaIndexingIntegrationTest, IndexesTheActiveAreasFolderAndKeepsTheFinishedState)
{
    const QString root = folder(QStringLiteral("project"));
    writeFile(root + "/src/engine.cpp", "class Engine {\npublic:\n    void start();\n};\n");
    writeFile(root + "/README.md", "# Project\n");
    writeFile(root + "/node_modules/dep/index.js", "function ignored() {}\n");
    writeFile(root + "/.hidden/secret.py", "def hidden(): pass\n");

    openStore(root);
    EXPECT_EQ(store->indexingRootsSignature(), root);
    ASSERT_TRUE(waitForIndex(2)) << store->indexingState().snapshot.totalFileCount();

    EXPECT_EQ(relativePaths(store->indexingState()), (QStringList{"README.md", "src/engine.cpp"}));
    QStringList symbols;
    for (const WorkspaceIndexedSymbol& symbol : store->indexingState().snapshot.symbols()) {
        symbols.append(symbol.name);
    }
    EXPECT_TRUE(symbols.contains("Engine")) << symbols.join(',').toStdString();
    // With a single root the signature is just that folder's path, so the root itself serves as
    // the cache key.
    EXPECT_EQ(store->indexingStateCacheAccessOrder(), QStringList{root});
    EXPECT_EQ(store->indexingStateCache().value(root), store->indexingState());

    EXPECT_EQ(eventsNamed("index.schedule"), QStringList{"index.schedule roots=1 signature=" + root + " debounce=true"});
    // waitForIndex looks at the store and not at the log, so the line that closes the measurement
    // is waited for separately before the captured lines are compared.
    ASSERT_TRUE(waitUntil([] { return !eventsNamed("index.scheduleToReady").isEmpty(); }));
    EXPECT_EQ(eventsNamed("index.run"), QStringList{"index.run roots=1 files=2"});
    EXPECT_EQ(eventsNamed("index.scheduleToReady"), QStringList{"index.scheduleToReady roots=1 files=2"});
}

TEST_F(KestrovaIndexingIntegrationTest, RootsAreThePanesFoldersInPaneOrderWithoutNestedOnes)
{
    const QString p = folder(QStringLiteral("p"));
    const QString sub = folder(QStringLiteral("p/sub"));
    const QString p2 = folder(QStringLiteral("p2"));
    openStore(p);
    const auto rootPaths = [&] {
        QStringList paths;
        for (const WorkspaceDescriptor& root : store->indexingRoots()) {
            paths.append(root.rootPath);
        }
        return paths;
    };

    store->openTerminalAt(QUrl::fromLocalFile(sub));
    EXPECT_EQ(rootPaths(), QStringList{p}) << "a folder inside another is covered by it";
    // The path takes a detour through "..", yet the root that comes out is the plain p2 path. It
    // also starts with the same characters as p, so a bare prefix test without a separator would
    // wrongly drop it.
    store->openTerminalAt(QUrl::fromLocalFile(p2 + "/../p2"));
    EXPECT_EQ(rootPaths(), (QStringList{p, p2})) << "a name that merely begins like another is not inside it";
    EXPECT_EQ(store->indexingRootsSignature(), p + "|" + p2);
    const WorkspaceDescriptor second = store->indexingRoots().at(1);
    EXPECT_EQ(second.id.rawValue, p2);
    EXPECT_EQ(second.displayName, "p2");

    // Without panes the area stays in its last pane's folder, not the one it was made in.
    const QList<TerminalPaneID> panes = store->activeWorkspaceArea()->terminalLayout.root->paneIDs();
    // The ids were copied out beforehand because closing a pane changes the layout they came from.
    // The pane in p2 was opened last and stands last, so it is also the last to close, which is
    // why p2 is the folder that remains.
    for (const TerminalPaneID& pane : panes) {
        closePane(pane);
    }
    EXPECT_EQ(rootPaths(), QStringList{p2});

    struct Case {
        QStringList paths;
        QStringList kept;
    };
    const Case cases[] = {
        {{"/a/b", "/a"}, {"/a"}},
        {{"/a", "/a/"}, {"/a", "/a/"}},            // equal folders do not drop each other
        {{"/a/./b/../c", "/a/c/d"}, {"/a/./b/../c"}}, // kept as given, compared standardised
        {{"/", "/x"}, {"/"}},
        {{"/ab", "/a"}, {"/ab", "/a"}},
    };
    // Here normalizeRoots is tried on paths that need not exist. In the third case "/a/./b/../c"
    // standardises to "/a/c", which contains "/a/c/d", so the second path goes while the first is
    // returned in its original spelling. In the last case "/ab" stays, as it is a sibling of "/a"
    // and not inside it.
    for (const Case& c : cases) {
        QList<QUrl> urls;
        for (const QString& path : c.paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        QStringList kept;
        for (const QUrl& url : KestrovaStore::normalizeRoots(urls)) {
            kept.append(url.path());
        }
        EXPECT_EQ(kept, c.kept) << c.paths.join(' ').toStdString();
    }
}

TEST_F(KestrovaIndexingIntegrationTest, ANewFolderSetWithinThePauseReplacesThePendingRun)
{
    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    writeFile(a + "/one.py", "def one(): pass\n");
    writeFile(b + "/two.py", "def two(): pass\n");

    openStore(a);
    // Nothing waits between opening the store and adding this folder, so the run for the first set
    // is still in its pause. Two schedule lines but a single run line, with both roots, show that
    // the pending run was replaced and not merely followed by another.
    store->openTerminalAt(QUrl::fromLocalFile(b));
    ASSERT_TRUE(waitForIndex(2));
    ASSERT_TRUE(waitUntil([] { return !eventsNamed("index.scheduleToReady").isEmpty(); }));

    EXPECT_EQ(eventsNamed("index.schedule"),
              (QStringList{"index.schedule roots=1 signature=" + a + " debounce=true",
                           "index.schedule roots=2 signature=" + a + "|" + b + " debounce=true"}));
    EXPECT_EQ(eventsNamed("index.run"), QStringList{"index.run roots=2 files=2"});
    EXPECT_EQ(relativePaths(store->indexingState()), (QStringList{"one.py", "two.py"}));
}

TEST_F(KestrovaIndexingIntegrationTest, TheSameFoldersAreNotIndexedAgainAndASetComingBackShowsItsIndexAtOnce)
{
    const QString a = folder(QStringLiteral("a"));
    const QString b = folder(QStringLiteral("b"));
    writeFile(a + "/one.py", "def one(): pass\n");
    writeFile(b + "/two.py", "def two(): pass\n");
    writeFile(b + "/three.py", "def three(): pass\n");
    openStore(a);
    ASSERT_TRUE(waitForIndex(1));
    const QUuid first = *store->activeWorkspaceAreaID();
    const WorkspaceIndexCollectionState indexOfA = store->indexingState();

    // A second area in the same folder: nothing to index, whatever happened on disk meanwhile.
    writeFile(a + "/later.py", "def later(): pass\n");
    indexingLines.clear();
    store->createWorkspaceArea(QUrl::fromLocalFile(a));
    const QUuid second = *store->activeWorkspaceAreaID();
    store->handle(KestrovaCommand::focusWorkspaceArea(first));
    // Two skips are expected, one from creating the second area and one from focusing the first
    // again. Both areas give the same signature, so neither change of area schedules anything.
    EXPECT_EQ(eventsNamed("index.skip"), (QStringList(2, "index.skip roots=1 reason=same-roots")));
    EXPECT_TRUE(eventsNamed("index.schedule").isEmpty());
    EXPECT_EQ(store->indexingState(), indexOfA);

    // Another folder set, then back: the finished index of the first set shows before any run.
    store->createWorkspaceArea(QUrl::fromLocalFile(b));
    ASSERT_TRUE(waitForIndex(2));
    const WorkspaceIndexCollectionState keptForA = store->indexingStateCache().value(a);
    // later.py was written after the run for this folder had finished, and it is missing here: the
    // cache holds the state as that run left it, not a fresh look at the disk.
    EXPECT_EQ(relativePaths(keptForA), QStringList{"one.py"});
    indexingLines.clear();
    QList<WorkspaceIndexCollectionState> shown;
    // The slot runs within the emitting call and records each state as it is announced. As nothing
    // waits between the focus command and the checks, the first entry is what the store showed
    // during the command itself.
    QObject::connect(store.get(), &KestrovaStore::indexingStateChanged, store.get(),
                     [&] { shown.append(store->indexingState()); });
    store->handle(KestrovaCommand::focusWorkspaceArea(second));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_EQ(shown.first(), keptForA) << "the kept index comes first, before the run reports";
    // The order runs from least to most recently used. Coming back to the first folder counts as a
    // use, so it moves behind b. The kept index does not replace a new run: one is still
    // scheduled, but without the pause.
    EXPECT_EQ(store->indexingStateCacheAccessOrder(), (QStringList{b, a}));
    EXPECT_EQ(eventsNamed("index.schedule"), QStringList{"index.schedule roots=1 signature=" + a + " debounce=false"});
}

TEST_F(KestrovaIndexingIntegrationTest, ClosingTheLastAreaEmptiesTheIndex)
{
    const QString a = folder(QStringLiteral("a"));
    writeFile(a + "/one.py", "def one(): pass\n");
    openStore(a);
    ASSERT_TRUE(waitForIndex(1));
    indexingLines.clear();

    store->closeWorkspaceArea(*store->activeWorkspaceAreaID());
    EXPECT_EQ(store->indexingState(), WorkspaceIndexCollectionState());
    EXPECT_EQ(store->indexingRootsSignature(), QString());
    EXPECT_TRUE(store->indexingRoots().isEmpty());
    // Closing the area already cancelled indexing and left no roots. Asking again finds the same
    // root set and logs a skip, so the two expected lines come from two separate calls, in this
    // order.
    store->scheduleIndexing(false);
    EXPECT_EQ(indexingEvents(), (QStringList{"index.cancel reason=no-roots", "index.skip roots=0 reason=same-roots"}));
    // The finished state stays cached for when the folder comes back.
    EXPECT_TRUE(store->indexingStateCache().contains(a));
}

TEST_F(KestrovaIndexingIntegrationTest, OnlyFinishedUpdatesOfTheCurrentRunAreKept)
{
    // There is no wait for the store's own run anywhere in this test. The states checked below
    // come from the direct calls to applyIndexingState and cacheIndexingState, with a snapshot
    // built by hand for a folder that need not exist.
    openStore(folder(QStringLiteral("a")));
    const QString current = store->indexingRootsSignature();
    const WorkspaceDescriptor workspace = KestrovaStore::indexingDescriptor(QUrl::fromLocalFile("/elsewhere"));
    const WorkspaceIndexSnapshot snapshot(
        workspace, {WorkspaceIndexedFile("/elsewhere/x.py", "x.py", EditorLanguageIdentifier::python, 3)}, {}, 0);
    // The snapshot and the indexing state are entered under the same workspace id, so the same
    // file data can be presented as still indexing or as ready.
    const auto stateWith = [&](const WorkspaceIndexingState& state) {
        return WorkspaceIndexCollectionState(WorkspaceIndexCollectionSnapshot({{workspace.id, snapshot}}),
                                             {{workspace.id, state}});
    };
    const QPointer<KestrovaStore> weak(store.get());

    // The signature names the run a state belongs to. One that differs from the store's current
    // signature is ignored entirely: it is neither shown nor cached, even though the state is a
    // finished one.
    KestrovaStore::applyIndexingState(weak, QStringLiteral("/superseded"), stateWith(WorkspaceIndexingState::ready(snapshot)));
    EXPECT_EQ(store->indexingState(), WorkspaceIndexCollectionState());
    EXPECT_FALSE(store->indexingStateCache().contains(QStringLiteral("/superseded")));

    const WorkspaceIndexCollectionState stillIndexing = stateWith(WorkspaceIndexingState::indexing(snapshot));
    ASSERT_TRUE(stillIndexing.isIndexing());
    // With the matching signature an unfinished state is shown, so that progress is visible, but
    // it stays out of the cache, where a later return to these folders would take it for a
    // complete index.
    KestrovaStore::applyIndexingState(weak, current, stillIndexing);
    EXPECT_EQ(store->indexingState(), stillIndexing);
    EXPECT_FALSE(store->indexingStateCache().contains(current));

    // Nine finished sets: the least recently used one is gone.
    for (int set = 1; set <= 9; ++set) {
        store->cacheIndexingState(stateWith(WorkspaceIndexingState::ready(snapshot)), QStringLiteral("/set%1").arg(set));
    }
    // Nine sets went in and the oldest one left is "/set2", so exactly one, "/set1", had to make
    // room and the cache holds eight.
    EXPECT_EQ(store->indexingStateCache().size(), KestrovaStore::maximumCachedIndexingStates);
    EXPECT_EQ(store->indexingStateCacheAccessOrder().first(), QStringLiteral("/set2"));
    EXPECT_EQ(store->cachedIndexingState(QStringLiteral("/set1")), std::nullopt);
    // Looking up a cached state counts as a use. "/set2" is first in line to be dropped before
    // this call and last in line after it, which the next check confirms.
    EXPECT_TRUE(store->cachedIndexingState(QStringLiteral("/set2")).has_value());
    EXPECT_EQ(store->indexingStateCacheAccessOrder().last(), QStringLiteral("/set2"));

    // A store that is gone takes nothing.
    store.reset();
    // The QPointer became null when the store was destroyed, so this call must return without
    // touching it. The test passes by getting through the call.
    KestrovaStore::applyIndexingState(weak, current, stateWith(WorkspaceIndexingState::ready(snapshot)));
}

namespace {

// Runs a shell command line in `folder` as a process of its own, as a user's terminal would.
void runShell(const QString& folder, const QString& commandLine)
{
    QProcess shell;
    shell.setWorkingDirectory(folder);
    shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), commandLine});
    // Waiting for the process does not run this thread's event loop, so the store gets to react to
    // the changes only once the caller waits on it. A command that cannot start or takes over ten
    // seconds fails here, before its exit code is read.
    ASSERT_TRUE(shell.waitForFinished(10000)) << commandLine.toStdString();
    ASSERT_EQ(shell.exitCode(), 0) << commandLine.toStdString() << shell.readAllStandardError().toStdString();
}

} // namespace

// The steps build on each other, so each expected list is the whole index after that command and
// all those before it. docs/notes.txt is in none of them, although its folder is followed like the
// others. Adding or moving a step means updating the lists that come after it.
TEST_F(KestrovaIndexingIntegrationTest, TheIndexFollowsFilesMadeRenamedAndDeletedByAnotherProgramInAnyFolder)
{
    const QString root = folder(QStringLiteral("project"));
    writeFile(root + "/src/engine.cpp", "class Engine {};\n");
    // Folders that hold no indexed file: text only, and nothing at all.
    writeFile(root + "/docs/notes.txt", "notes\n");
    folder(QStringLiteral("project/empty/deeper"));

    openStore(root);
    ASSERT_TRUE(waitForIndex(1));
    // A folder with nothing to index must be watched from the start, or the file that the second
    // step writes into it would go unnoticed.
    EXPECT_TRUE(store->indexFolderWatcher().watchedFolders().contains(root + "/empty/deeper"));

    struct Step {
        const char* commandLine;
        QStringList expected;
    };
    const Step steps[] = {
        {"printf 'def guide(): pass\\n' > docs/guide.py", {"docs/guide.py", "src/engine.cpp"}},
        {"printf 'class Deep {};\\n' > empty/deeper/deep.cpp", {"docs/guide.py", "empty/deeper/deep.cpp", "src/engine.cpp"}},
        {"mkdir -p fresh/inner && printf 'class Fresh {};\\n' > fresh/inner/fresh.cpp",
         {"docs/guide.py", "empty/deeper/deep.cpp", "fresh/inner/fresh.cpp", "src/engine.cpp"}},
        // A file written into a folder made a moment ago, while the run for that folder may be walking.
        {"mkdir quick && printf 'x = 1\\n' > quick/one.py && sleep 0.2 && printf 'y = 2\\n' > quick/two.py",
         {"docs/guide.py", "empty/deeper/deep.cpp", "fresh/inner/fresh.cpp", "quick/one.py", "quick/two.py",
          "src/engine.cpp"}},
        {"mv docs/guide.py docs/manual.py && rm src/engine.cpp",
         {"docs/manual.py", "empty/deeper/deep.cpp", "fresh/inner/fresh.cpp", "quick/one.py", "quick/two.py"}},
        {"mv fresh elsewhere && rm -r quick", {"docs/manual.py", "elsewhere/inner/fresh.cpp", "empty/deeper/deep.cpp"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.commandLine);
        runShell(root, QString::fromUtf8(step.commandLine));
        // The state is read anew on each try and must be both at rest and equal to the list, as a
        // run in progress may show a partial result. A miss does not end the test, and the lines
        // streamed after it show what was indexed and which runs took place.
        EXPECT_TRUE(waitUntil(
            [&] {
                const WorkspaceIndexCollectionState& state = store->indexingState();
                return !state.isIndexing() && relativePaths(state) == step.expected;
            },
            std::chrono::seconds(10)))
            << relativePaths(store->indexingState()).join(' ').toStdString() << "\n"
            << indexingEvents().join('\n').toStdString();
    }
    // What the palette lists comes from this index: a symbol of a file made outside is found.
    QStringList symbols;
    for (const WorkspaceIndexedSymbol& symbol : store->indexingState().snapshot.symbols()) {
        symbols.append(symbol.name);
    }
    EXPECT_TRUE(symbols.contains("Deep")) << symbols.join(',').toStdString();
    // Its file was deleted by the fifth step, so its symbols must have left the index together
    // with its path.
    EXPECT_FALSE(symbols.contains("Engine")) << symbols.join(',').toStdString();
}

TEST_F(KestrovaIndexingIntegrationTest, PastTheBoundOnWatchesChangesInUnwatchedFoldersStillReachTheIndex)
{
    const QString root = folder(QStringLiteral("project"));
    writeFile(root + "/src/engine.cpp", "class Engine {};\n");
    folder(QStringLiteral("project/a/b/c"));
    folder(QStringLiteral("project/x"));

    openStore(root);
    // Two watches: the root and the first folder below it; every other folder is past the bound.
    store->indexFolderWatcher().setMaxWatches(2);
    // A short interval lets many slow rounds fit into the ten seconds that each step below may
    // take. Both settings are made before waiting for the first run, so that the folder lists
    // checked next already follow them.
    store->indexFolderWatcher().setSlowPollInterval(std::chrono::milliseconds(300));
    ASSERT_TRUE(waitForIndex(1));
    // In path order the folders are the root, a, a/b, a/b/c, src and x. The bound of two is used
    // up by the first two, and the other four go to the slow round.
    EXPECT_EQ(store->indexFolderWatcher().watchedFolders(), (QStringList{root, root + "/a"}));
    EXPECT_EQ(store->indexFolderWatcher().slowPolledFolders(),
              (QStringList{root + "/a/b", root + "/a/b/c", root + "/src", root + "/x"}));

    struct Step {
        const char* commandLine;
        QStringList expected;
    };
    // All of these changes happen in folders without a watch, so they can reach the index only
    // through the slow round. The third step also makes a folder that was not there when the lists
    // above were checked.
    const Step steps[] = {
        {"printf 'class Deep {};\\n' > a/b/c/deep.cpp", {"a/b/c/deep.cpp", "src/engine.cpp"}},
        {"rm src/engine.cpp", {"a/b/c/deep.cpp"}},
        {"mkdir x/new && printf 'x = 1\\n' > x/new/one.py", {"a/b/c/deep.cpp", "x/new/one.py"}},
        // The folder made past the bound is on the slow round from the run that found it on.
        {"sleep 0.05 && printf 'y = 2\\n' > x/new/two.py", {"a/b/c/deep.cpp", "x/new/one.py", "x/new/two.py"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.commandLine);
        runShell(root, QString::fromUtf8(step.commandLine));
        EXPECT_TRUE(waitUntil(
            [&] {
                const WorkspaceIndexCollectionState& state = store->indexingState();
                return !state.isIndexing() && relativePaths(state) == step.expected;
            },
            std::chrono::seconds(10)))
            << relativePaths(store->indexingState()).join(' ').toStdString() << "\n"
            << indexingEvents().join('\n').toStdString();
    }
    // The new folder must not push the number of watches past the bound: it joins the slow round
    // instead.
    EXPECT_EQ(store->indexFolderWatcher().watchedFolders().size(), 2);
    EXPECT_TRUE(store->indexFolderWatcher().slowPolledFolders().contains(root + "/x/new"));
}
