/*
 * Runs a LocalFileSystemService over a real temporary folder and checks what it lists, searches,
 * creates, renames, moves and deletes. Tests lay out files with the fixture's helpers and address
 * items by ids such as "root/a", whose first part stands for the workspace folder. Ids and names
 * the service refuses are expected as FileSystemError, and what the platform refuses as
 * FileOperationError with its errno. Several tests keep one service while the ignore file changes
 * beneath it, since the rules it holds and their generation number are what they check. The last
 * test compares a search over several hundred files with the order of a sequential walk.
 */
#include "ServiceFixture.h"

#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <functional>

using namespace kestrova;
using kestrova::testing::thrown;
using namespace std::chrono_literals;

namespace {

// Adds nothing to the shared fixture; it only gives this suite a name of its own for TEST_F.
class LocalFileSystemServiceTest : public kestrova::testing::ServiceFixture { };

// Keeps the order of the results, so comparing the returned list checks order as well as content.
// An id reads as path and line number, as in "a.txt:2".
QStringList resultIDs(const QList<FileSystemSearchResult>& results)
{
    QStringList ids;
    for (const FileSystemSearchResult& result : results) {
        ids.append(result.id);
    }
    return ids;
}

} // namespace

TEST_F(LocalFileSystemServiceTest, ListsFoldersFirstInFileBrowserOrder)
{
    // "node_modules" is written here as a plain file, so its absence from the listing shows that
    // the name alone excludes it. "Node_Modules" stays, because that comparison counts letter
    // case. "a2" and "A2" must be two files, which needs a file system that tells case apart.
    for (const char* name : {"b", "a10", "a2", "A2", ".hidden", "node_modules", "Node_Modules"}) {
        write(name, "x");
    }
    makeFolder("z");
    makeFolder(".git");
    // Also creates "sub", whose only content is an excluded folder; the empty listing at the end
    // shows that the exclusion holds below the top too.
    makeFolder("sub/node_modules");
    const QList<FileSystemNode> children = service().loadChildren(id("root"));
    // Folders come first, then files with digits compared by value: "a2" before "a10", where plain
    // text order would put "a10" first. Names that differ only in case still have a fixed order,
    // "A2" before "a2".
    EXPECT_EQ(names(children), (QStringList{"sub", "z", "A2", "a2", "a10", "b", "Node_Modules"}));
    EXPECT_EQ(children[1], FileSystemNode(id("root/z"), QStringLiteral("z"), FileSystemNodeKind::folder));
    EXPECT_EQ(children.last(), FileSystemNode(id("root/Node_Modules"), QStringLiteral("Node_Modules"),
                                              FileSystemNodeKind::file, {}, FileSystemFolderLoadState::loaded));
    EXPECT_TRUE(service().loadChildren(id("root/sub")).isEmpty());
}

TEST_F(LocalFileSystemServiceTest, ListingKeepsFoldersWhenCut)
{
    // The 300 folders alone exceed the limit of 260 used below, so no room is left for a file.
    // Cutting in the order the directory happens to return entries could let a file in or lose
    // "d1"; the sort has to come before the cut.
    for (int i = 0; i < 300; ++i) {
        makeFolder("d" + QByteArray::number(i));
    }
    for (int i = 0; i < 10; ++i) {
        write("f" + QByteArray::number(i), "");
    }
    const QList<FileSystemNode> children = service(260).loadChildren(id("root"));
    ASSERT_EQ(children.size(), 260);
    EXPECT_EQ(children[1].name, QStringLiteral("d1"));
    EXPECT_EQ(children[2].name, QStringLiteral("d2")); // numbers by value: d1, d2, ... d10
    EXPECT_TRUE(std::all_of(children.begin(), children.end(),
                            [](const FileSystemNode& n) { return n.kind == FileSystemNodeKind::folder; }));
    // A limit of 0 means no entries, not an unlimited listing.
    EXPECT_TRUE(service(0).loadChildren(id("root")).isEmpty());
}

TEST_F(LocalFileSystemServiceTest, ListingFollowsTheIgnoreFile)
{
    // The first line ends in CRLF and the others in LF. If the carriage return stayed in the first
    // pattern, "build/" would match neither folder made below. The order of the last two rules
    // matters as well: the negation has to follow "*.log" to bring keep.log back.
    write(".gitignore", "build/\r\n*.log\n!keep.log\n");
    makeFolder("build");
    makeFolder("src/build");
    write("src/build.c", "");
    write("src/x.log", "");
    write("src/keep.log", "");
    makeFolder("lib");
    write("lib/build", ""); // a file below the top named like a folder rule is ignored too
    EXPECT_EQ(names(service().loadChildren(id("root"))), (QStringList{"lib", "src"}));
    // A rule without a star matches a whole name, so "build" hides the folder src/build but not
    // build.c.
    EXPECT_EQ(names(service().loadChildren(id("root/src"))), (QStringList{"build.c", "keep.log"}));
    EXPECT_TRUE(service().loadChildren(id("root/lib")).isEmpty());
}

// One service lives as long as its root is shown: an edited, replaced, removed or new ignore file
// counts from the next listing and search on, and the change is told apart from no change.
TEST_F(LocalFileSystemServiceTest, AnEditedIgnoreFileCountsAtOnce)
{
    write("a.log", "needle");
    write("b.txt", "needle");
    makeFolder("out");
    // One service is held through all the steps. A fresh one for each step would read the file
    // anew and could not show that a change is noticed.
    const LocalFileSystemService files = service();
    const auto searched = [&] {
        return resultIDs(files.search({QStringLiteral("needle"), false}));
    };
    EXPECT_EQ(names(files.loadChildren(id("root"))), (QStringList{"out", "a.log", "b.txt"}));
    // Asking for the generation twice with nothing changed in between must give the same number;
    // otherwise a caller comparing numbers would list again without cause.
    const quint64 start = files.ignoreRulesGeneration();
    EXPECT_EQ(files.ignoreRulesGeneration(), start);

    // The steps depend on their order: each starts from the ignore file the step before it left.
    // "changed" tells whether the rules differ, not whether the file was written, so rewriting the
    // same text expects the same generation.
    const struct {
        const char* step;
        std::function<void()> change;
        QStringList listed;
        bool changed;
    } steps[] = {
        {"created", [&] { write(".gitignore", "*.log\n"); }, {"out", "b.txt"}, true},
        // Same size, same second: only the contents and the finer times differ.
        {"edited in place", [&] { write(".gitignore", "out/\n"); }, {"a.log", "b.txt"}, true},
        {"touched, same rules", [&] { write(".gitignore", "out/\n"); }, {"a.log", "b.txt"}, false},
        {"replaced by a rename", [&] {
             write("next", "b.*\n");
             // A failed ASSERT_EQ returns from this lambda only, not from the test, so the checks
             // in the loop below still run. The rename also takes "next" away, which is why it is
             // missing from the expected listing.
             ASSERT_EQ(::rename(native("next").constData(), native(".gitignore").constData()), 0);
         }, {"out", "a.log"}, true},
        {"removed", [&] { ASSERT_EQ(::unlink(native(".gitignore").constData()), 0); }, {"out", "a.log", "b.txt"}, true},
    };
    quint64 generation = start;
    for (const auto& step : steps) {
        step.change();
        // Read before the listing, so the generation call has to notice the changed file by
        // itself, without a listing to trigger the reading.
        const quint64 now = files.ignoreRulesGeneration();
        EXPECT_EQ(now != generation, step.changed) << step.step;
        generation = now;
        EXPECT_EQ(names(files.loadChildren(id("root"))), step.listed) << step.step;
    }
    write("c.md", "needle");
    // No ignore file exists at this point, yet a.log is not found although the listing shows it: a
    // search covers fewer kinds of file than a listing.
    EXPECT_EQ(searched(), (QStringList{"b.txt:1", "c.md:1"}));
    // No listing or generation call comes between this write and the search, so the search itself
    // must pick up the new rules.
    write(".gitignore", "*.txt\n");
    EXPECT_EQ(searched(), QStringList{"c.md:1"}) << "a search reads the rules as they are now";
}

// An ignore file past the bound is as if absent on every road that reads one (the tree's listing, the
// search, the nested files of a tree, the file alone), and the service says why; one at the bound is
// read. The rules that would hide the files come first, so a reading of any part of the file hides them.
TEST_F(LocalFileSystemServiceTest, AnIgnoreFilePastTheBoundIsReadAsAbsentAndSaysWhy)
{
    const qint64 bound = GitIgnoreMatcher::kMaxFileBytes;
    // Pads two real rules with comment lines to an exact size. A full line is 81 bytes: "#", 79
    // letters and a newline. For 18,000,000 bytes, the 16 bytes of rules and 222,222 full lines
    // leave 2 bytes, so the last line is a bare "#" and its newline. If a single byte were left,
    // the line would run one over and truncate would cut it.
    const auto rulesOfSize = [](qint64 size) {
        QByteArray rules = "*.log\nsub/x.txt\n";
        while (rules.size() < size) {
            rules += "#" + QByteArray(std::min<qint64>(79, size - rules.size() - 2), 'p') + "\n";
        }
        rules.truncate(size);
        return rules;
    };
    write("a.log", "needle");
    makeFolder("sub");
    write("sub/x.txt", "needle");
    const struct {
        const char* size;
        qint64 bytes;
        bool applied;
    } sizes[] = {
        {"at the bound", bound, true},
        {"one byte past it", bound + 1, false},
        {"18 MB", 18 * 1000 * 1000, false},
    };
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.size);
        const QByteArray rules = rulesOfSize(size.bytes);
        // The cases at the bound and just past it differ by one byte, so a padding error would put
        // a case on the wrong side without this check.
        ASSERT_EQ(rules.size(), size.bytes);
        write(".gitignore", rules);
        write("sub/.gitignore", rules);
        const LocalFileSystemService files = service();
        EXPECT_EQ(names(files.loadChildren(id("root"))).contains(QStringLiteral("a.log")), !size.applied) << "the listing";
        EXPECT_EQ(resultIDs(files.search({QStringLiteral("needle"), false})).contains(QStringLiteral("sub/x.txt:1")),
                  !size.applied)
            << "the search";
        EXPECT_EQ(GitIgnoreMatcher::loadTree(QFile::decodeName(native("")), {}, true).isIgnored(u"sub/x.txt", false),
                  size.applied)
            << "the nested files of a tree";
        // Starts at 0, which is neither of the expected outcomes. That way -1 for a file within
        // the bound, and the byte count for one past it, both show that load set the value.
        qint64 large = 0;
        EXPECT_EQ(GitIgnoreMatcher::load(QFile::decodeName(native(".gitignore")), QString(), &large).isEmpty(),
                  !size.applied)
            << "the file alone";
        EXPECT_EQ(large, size.applied ? -1 : size.bytes);
        const QString refusal = files.ignoreFileRefusal();
        if (size.applied) {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            // The message gives the path, the bound and the real size, so the largest case ends in
            // "is larger than 1 MiB (18000000 bytes)".
            EXPECT_EQ(refusal, QFile::decodeName(native(".gitignore")) + QStringLiteral(" is larger than 1 MiB (")
                          + QString::number(size.bytes) + QStringLiteral(" bytes)"));
        }
    }
}

// On the thread that asked for it, a reading of the ignore file is made elsewhere: the call answers at
// once with the rules read before, and the service tells from the reading thread when the new ones are in.
TEST_F(LocalFileSystemServiceTest, TheInterfacesThreadNeverReadsTheIgnoreFile)
{
    write("a.log", "");
    write("b.txt", "");
    write(".gitignore", "*.log\n");
    const LocalFileSystemService files = service();
    // Guards the list of reader ids, which the callback fills from the reading thread while the
    // test's thread looks at it.
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::thread::id> readers;
    files.readIgnoreFileOffThisThread([&] {
        std::lock_guard lock(mutex);
        readers.push_back(std::this_thread::get_id());
        told.notify_all();
    });
    // Each listing that finds the file changed starts a reading when none is under way; the rules come
    // some listings later.
    const auto listedOnceRead = [&](const QStringList& expected) {
        // Listing again is what drives this loop, since a listing is what starts a reading. The
        // wait has no predicate: an early wake-up only causes one more listing, and a notification
        // sent before the wait began costs at most about 10 ms. The deadline turns rules that
        // never arrive into a failure instead of a hang.
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (names(files.loadChildren(id("root"))) != expected) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::unique_lock lock(mutex);
            told.wait_for(lock, 10ms);
        }
        return true;
    };
    const auto readElsewhere = [&] {
        std::lock_guard lock(mutex);
        // none_of holds for an empty list, so the list must also be non-empty, or the check would
        // pass with no reading reported at all.
        return !readers.empty() && std::none_of(readers.cbegin(), readers.cend(), [](std::thread::id reader) {
            return reader == std::this_thread::get_id();
        });
    };
    // Listed without rules: none were read yet. Their coming counts as a change.
    EXPECT_EQ(names(files.loadChildren(id("root"))), (QStringList{"a.log", "b.txt"}));
    ASSERT_TRUE(listedOnceRead(QStringList{"b.txt"}));
    EXPECT_TRUE(readElsewhere());
    EXPECT_GT(files.ignoreRulesGeneration(), 0u);

    write(".gitignore", "*.txt\n");
    // The changed file goes the same way as the first reading: listings keep answering with the
    // old rules until the new ones are in. The check that follows covers the ids from both
    // readings.
    ASSERT_TRUE(listedOnceRead(QStringList{"a.log"}));
    EXPECT_TRUE(readElsewhere());

    // Another thread reads for itself, as before.
    std::thread([&] { EXPECT_EQ(names(files.loadChildren(id("root"))), QStringList{"a.log"}); }).join();
}

TEST_F(LocalFileSystemServiceTest, RootAndLoadChildrenErrors)
{
    // The id and the shown name are separate things: the id is the one given to the service, while
    // the name is that of the folder on disk.
    EXPECT_EQ(service().loadRoot(), (QList<FileSystemNode>{FileSystemNode(id("root"), QDir(m_dir.path()).dirName(),
                                                                          FileSystemNodeKind::folder)}));
    // Without a root id the folder's own name serves as one. The "/./x/.." tail has to vanish from
    // the path by its text alone, as no folder "x" is made here.
    const LocalFileSystemService defaultRoot(QUrl::fromLocalFile(m_dir.path() + QStringLiteral("/./x/..")),
                                             std::nullopt, {}, 10, 10);
    EXPECT_EQ(defaultRoot.rootID().rawValue, QDir(m_dir.path()).dirName());
    EXPECT_EQ(defaultRoot.workspacePath(), m_dir.path());
    // A root id holding "/" can address nothing, but the service still knows its folder.
    const LocalFileSystemService slashed(QUrl::fromLocalFile(m_dir.path()), FileSystemNodeID{QStringLiteral("a/b")},
                                         {}, 10, 10);
    EXPECT_EQ(slashed.workspaceURL(), QUrl::fromLocalFile(m_dir.path()));
    EXPECT_FALSE(slashed.url(slashed.rootID()).has_value());

    // Dot parts are refused rather than resolved: "root/./a" would stay inside the workspace and
    // still gives itemNotFound. An id that is well formed but has nothing on disk is a different
    // case, shown after the loop.
    for (const char* outside : {"other", "other/a", "", "root/../x", "root/a/../../b", "root/./a"}) {
        const auto error = thrown<FileSystemError>([&] { service().loadChildren(id(outside)); });
        ASSERT_TRUE(error) << outside;
        EXPECT_EQ(*error, FileSystemError::itemNotFound(id(outside))) << outside;
    }
    EXPECT_TRUE(service().loadChildren(id("root/gone")).isEmpty()); // a folder removed meanwhile
}

TEST_F(LocalFileSystemServiceTest, URLsOfNodeIDs)
{
    const QString base = m_dir.path();
    struct Case {
        const char* id;
        std::optional<QString> path;
    };
    // Empty parts between slashes are dropped, so "root//a///b/" means a/b and a leading slash is
    // harmless. The first remaining part must equal the root id as a whole, which rules out
    // "rootx/a". A path of nullopt means the id has no URL.
    const Case cases[] = {
        {"root", base},
        {"root/a b/c", base + QStringLiteral("/a b/c")},
        {"root//a///b/", base + QStringLiteral("/a/b")},
        {"/root/a", base + QStringLiteral("/a")},
        {"root/#hash?q", base + QStringLiteral("/#hash?q")},
        {"rootx/a", std::nullopt},
        {"other/root", std::nullopt},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"root/..", std::nullopt},
        {"root/a/../../../etc", std::nullopt},
        {"root/.", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> url = service().url(id(c.id));
        ASSERT_EQ(url.has_value(), c.path.has_value()) << c.id;
        if (url) {
            EXPECT_TRUE(url->isLocalFile()) << c.id;
            // Going back to a local path shows that "#" and "?" were kept as part of the file name
            // and not taken for the start of a fragment or a query.
            EXPECT_EQ(url->toLocalFile(), *c.path) << c.id;
        }
    }
}

TEST_F(LocalFileSystemServiceTest, FileSystemRootAsWorkspace)
{
    // The root path already ends in a slash, so joining it with "tmp" must give "/tmp" and not
    // "//tmp". The high listing limit keeps "tmp" from being cut off.
    const LocalFileSystemService root(QUrl::fromLocalFile(QStringLiteral("/")), FileSystemNodeID{QStringLiteral("R")},
                                      {}, 100000, 1);
    EXPECT_EQ(root.url(id("R/tmp"))->toLocalFile(), QStringLiteral("/tmp"));
    const QList<FileSystemNode> children = root.loadChildren(id("R"));
    const auto tmp = std::find_if(children.begin(), children.end(),
                                  [](const FileSystemNode& n) { return n.name == QLatin1String("tmp"); });
    ASSERT_NE(tmp, children.end());
    EXPECT_EQ(tmp->id, id("R/tmp"));
    // "/" has no last part to take a name from, so the path itself is shown.
    EXPECT_EQ(root.loadRoot().first().name, QStringLiteral("/"));
}

TEST_F(LocalFileSystemServiceTest, SearchMatchesLinesWithCaseAndTrimming)
{
    write("a.txt", "  alpha  beta Alpha\n\tALPHA\nnone\n");
    write("b.md", "Beta\n");
    struct Case {
        const char* text;
        bool caseSensitive;
        QStringList ids;
    };
    const Case cases[] = {
        {" a ", false, {}},                    // one character after trimming
        {"\n al \t", false, {"a.txt:1", "a.txt:2"}},
        {"AL", true, {"a.txt:2"}},
        {"al", true, {"a.txt:1"}},
        {"beta", false, {"a.txt:1", "b.md:1"}},
        {"alpha\nbeta", false, {}},            // a needle across lines matches no line
    };
    for (const Case& c : cases) {
        const auto results = service().search({QString::fromUtf8(c.text), c.caseSensitive});
        EXPECT_EQ(resultIDs(results), c.ids) << c.text;
    }
    const auto results = service().search({QStringLiteral("alpha"), false});
    ASSERT_EQ(results.size(), 2);
    // The preview loses the blanks at its ends but keeps the double space inside the line.
    EXPECT_EQ(results[0], (FileSystemSearchResult{QStringLiteral("a.txt:1"), QStringLiteral("a.txt"), 1,
                                                  QStringLiteral("alpha  beta Alpha")}));
    EXPECT_EQ(results[1].preview, QStringLiteral("ALPHA"));
}

TEST_F(LocalFileSystemServiceTest, SearchComparesInUnicodeLowerCase)
{
    write("u.txt", "\xc3\x89T\xc3\x89 here\nkelvin \xe2\x84\xaa" "B\nplain kb\nTAX\xc4\xb0\n");
    EXPECT_EQ(resultIDs(service().search({QStringLiteral("\u00e9t\u00e9"), false})), QStringList{"u.txt:1"});
    EXPECT_EQ(resultIDs(service().search({QStringLiteral("kb"), false})), (QStringList{"u.txt:2", "u.txt:3"}));
    EXPECT_EQ(resultIDs(service().search({QStringLiteral("kb"), true})), QStringList{"u.txt:3"});
    // U+0130 lower-cases to "i" and a combining dot, so an ASCII needle ending in "i" finds it.
    EXPECT_EQ(resultIDs(service().search({QStringLiteral("taxi"), false})), QStringList{"u.txt:4"});
}

TEST_F(LocalFileSystemServiceTest, SearchReadsOnlyWhatItShould)
{
    const QByteArray line = "needle\n";
    QByteArray justUnder = line;
    justUnder += QByteArray(499999 - justUnder.size(), 'x');
    QByteArray atLimit = line;
    atLimit += QByteArray(500000 - atLimit.size(), 'x');
    write("under.txt", justUnder);
    write("limit.txt", atLimit);
    write("UPPER.TXT", line);
    write("code.cpp", line);
    write("data.bin", line);
    write("noext", line);
    write("bad.txt", "needle \xff\xfe\n");
    write(".hidden.txt", line);
    makeFolder("node_modules");
    write("node_modules/x.txt", line);
    write(".gitignore", "skipped/\n");
    makeFolder("skipped");
    write("skipped/x.txt", line);
    makeFolder(".dot");
    write(".dot/x.txt", line);
    write("crlf.txt", "one\r\n  needle\r\nneedle two\r\n");

    // Extensions are compared without regard to case, as UPPER.TXT shows, while data.bin and noext
    // are passed over. One invalid byte sequence rules out the whole of bad.txt, although the
    // needle stands before it. Results follow byte order, capitals first, unlike the listing's
    // order.
    EXPECT_EQ(resultIDs(service().search({QStringLiteral("needle"), false})),
              (QStringList{"UPPER.TXT:1", "code.cpp:1", "crlf.txt:2", "crlf.txt:3", "under.txt:1"}));
    const auto crlf = service().search({QStringLiteral("two"), false});
    ASSERT_EQ(crlf.size(), 1);
    EXPECT_EQ(crlf[0].preview, QStringLiteral("needle two")); // no carriage return left
}

TEST_F(LocalFileSystemServiceTest, SearchStopsAtTheFileAndResultCaps)
{
    QByteArray hundred;
    for (int i = 0; i < 100; ++i) {
        hundred += "match " + QByteArray::number(i) + "\n";
    }
    write("1.txt", hundred);
    write("2.txt", hundred);
    write("3.txt", "match\n");
    const auto capped = service().search({QStringLiteral("match"), false});
    // The first file gives 100 results and the second the remaining 20, so the cap falls in the
    // middle of a file and 3.txt adds nothing.
    ASSERT_EQ(capped.size(), LocalFileSystemService::kMaxSearchResults);
    EXPECT_EQ(capped[99].id, QStringLiteral("1.txt:100"));
    EXPECT_EQ(capped[100].id, QStringLiteral("2.txt:1"));
    EXPECT_EQ(capped.last().id, QStringLiteral("2.txt:20"));

    write("a.txt", "match\n");
    const FileSystemSearchQuery last{QStringLiteral("match 99"), false};
    EXPECT_EQ(resultIDs(service(260, 2).search(last)), (QStringList{"1.txt:100", "2.txt:100"}));
    EXPECT_EQ(resultIDs(service(260, 1).search(last)), QStringList{"1.txt:100"});
    EXPECT_EQ(resultIDs(service(260, 0).search(last)), QStringList{"1.txt:100"}); // one file at least
}

TEST_F(LocalFileSystemServiceTest, CreateChecksNamesAndKeepsExistingItems)
{
    const LocalFileSystemService files = service();
    EXPECT_EQ(files.createFile({id("root"), QStringLiteral("  new file.txt \n")}),
              FileSystemNode(id("root/new file.txt"), QStringLiteral("new file.txt"), FileSystemNodeKind::file));
    EXPECT_EQ(read("new file.txt"), QByteArray());

    // The names are judged after trimming, so " . " is refused like ".", but the error carries the
    // name as it was given. A zero character is refused because it would end the path early in a
    // system call.
    for (const QString& bad : {QStringLiteral("   "), QStringLiteral("a/b"), QStringLiteral(" . "),
                               QStringLiteral(".."), QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"),
                               QString()}) {
        for (int folder = 0; folder < 2; ++folder) {
            const auto error = thrown<FileSystemError>([&] {
                folder ? files.createFolder({id("root"), bad}) : files.createFile({id("root"), bad});
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(*error, FileSystemError::invalidName(bad));
        }
        EXPECT_EQ(thrown<FileSystemError>([&] { files.rename({id("root/new file.txt"), bad}); }),
                  FileSystemError::invalidName(bad));
    }

    write("kept.txt", "contents");
    // Creating a file that already exists returns its node and leaves the contents alone; a folder
    // of that name is likewise returned as what it is.
    EXPECT_EQ(files.createFile({id("root"), QStringLiteral("kept.txt")}).id, id("root/kept.txt"));
    EXPECT_EQ(read("kept.txt"), QByteArray("contents"));
    makeFolder("dir");
    EXPECT_EQ(files.createFile({id("root"), QStringLiteral("dir")}).kind, FileSystemNodeKind::folder);

    // The same kind of bad id gives parentNotFound here, not itemNotFound, because it names the
    // place to create in.
    EXPECT_EQ(thrown<FileSystemError>([&] { files.createFile({id("elsewhere"), QStringLiteral("x")}); }),
              FileSystemError::parentNotFound(id("elsewhere")));
    EXPECT_EQ(thrown<FileSystemError>([&] { files.createFolder({id("root/.."), QStringLiteral("x")}); }),
              FileSystemError::parentNotFound(id("root/..")));
    // A missing parent is the platform's error now, not a node for a file that was never made.
    const auto missing = thrown<FileOperationError>([&] { files.createFile({id("root/gone"), QStringLiteral("x")}); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code(), ENOENT);

    // createFolder makes the missing parents "p" and "q" as well, whereas createFile above fails
    // with ENOENT when its parent is missing. Repeating the call returns the existing folder; only
    // a file in the way is an error.
    EXPECT_EQ(files.createFolder({id("root/p/q"), QStringLiteral("r")}),
              FileSystemNode(id("root/p/q/r"), QStringLiteral("r"), FileSystemNodeKind::folder));
    EXPECT_EQ(files.createFolder({id("root/p/q"), QStringLiteral("r")}).kind, FileSystemNodeKind::folder);
    EXPECT_EQ(thrown<FileOperationError>([&] { files.createFolder({id("root"), QStringLiteral("kept.txt")}); })
                  ->code(),
              EEXIST);
}

TEST_F(LocalFileSystemServiceTest, RenameNeverReplaces)
{
    write("a.txt", "A");
    write("b.txt", "B");
    const LocalFileSystemService files = service();
    // The plain POSIX rename would silently replace b.txt, so the service must refuse a taken name
    // itself or use a call that does.
    const auto error = thrown<FileOperationError>([&] { files.rename({id("root/a.txt"), QStringLiteral("b.txt")}); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code(), EEXIST);
    EXPECT_EQ(read("a.txt"), QByteArray("A"));
    EXPECT_EQ(read("b.txt"), QByteArray("B"));

    EXPECT_EQ(files.rename({id("root/a.txt"), QStringLiteral(" c.txt ")}), id("root/c.txt"));
    EXPECT_EQ(read("c.txt"), QByteArray("A"));
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_EQ(thrown<FileSystemError>([&] { files.rename({id("x/a"), QStringLiteral("b")}); }),
              FileSystemError::itemNotFound(id("x/a")));
}

TEST_F(LocalFileSystemServiceTest, MoveChecksEveryItemFirst)
{
    makeFolder("app/sub");
    makeFolder("apple");
    write("app/f.txt", "F");
    write("one.txt", "1");
    write("apple/one.txt", "taken");
    const LocalFileSystemService files = service();

    // A folder can go neither into its own subfolder nor into itself.
    EXPECT_EQ(thrown<FileSystemError>([&] { files.move({{id("root/app")}, id("root/app/sub")}); }),
              FileSystemError::cannotMoveIntoSelf());
    EXPECT_EQ(thrown<FileSystemError>([&] { files.move({{id("root/app")}, id("root/app")}); }),
              FileSystemError::cannotMoveIntoSelf());
    EXPECT_EQ(thrown<FileSystemError>([&] { files.move({{id("root/one.txt")}, id("nowhere")}); }),
              FileSystemError::parentNotFound(id("nowhere")));
    // One bad id in the set: nothing moves.
    EXPECT_EQ(thrown<FileSystemError>([&] { files.move({{id("root/app/f.txt"), id("root/../x")}, id("root")}); }),
              FileSystemError::itemNotFound(id("root/../x")));
    // The valid item comes first in the request, so checking and moving one by one would already
    // have taken it away before the bad id was reached.
    EXPECT_TRUE(exists("app/f.txt"));

    // A name already taken in the destination: refused, both files intact.
    const auto taken = thrown<FileOperationError>([&] { files.move({{id("root/one.txt")}, id("root/apple")}); });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->code(), EEXIST);
    EXPECT_EQ(read("one.txt"), QByteArray("1"));
    EXPECT_EQ(read("apple/one.txt"), QByteArray("taken"));

    // A sibling whose name merely starts with the folder's name is not inside it.
    write("two.txt", "2");
    // The new ids come back with "app" ahead of "two.txt", although the request named them the
    // other way round, so a caller must not pair them with the request by position.
    EXPECT_EQ(files.move({{id("root/two.txt"), id("root/app")}, id("root/apple")}),
              (QList<FileSystemNodeID>{id("root/apple/app"), id("root/apple/two.txt")}));
    EXPECT_EQ(read("apple/app/f.txt"), QByteArray("F"));
    EXPECT_EQ(read("apple/two.txt"), QByteArray("2"));
    EXPECT_FALSE(exists("app"));
}

TEST_F(LocalFileSystemServiceTest, DeleteRemovesFoldersAndNestedSelections)
{
    makeFolder("a/b/c");
    write("a/b/c/f.txt", "x");
    write("keep.txt", "k");
    const LocalFileSystemService files = service();
    // As with moving, the valid item comes first, so its survival shows that the ids are checked
    // before anything is removed.
    EXPECT_EQ(thrown<FileSystemError>([&] { files.deleteItems({id("root/a"), id("root/..")}); }),
              FileSystemError::itemNotFound(id("root/..")));
    EXPECT_TRUE(exists("a/b/c/f.txt"));

    // The second and third items lie inside the first and are gone once it is deleted. Deleting
    // them in turn would end in ENOENT, as the call for the missing folder below does, so they
    // have to count as covered. The doubled slash means this comparison cannot rely on the raw id
    // text.
    files.deleteItems({id("root/a"), id("root/a/b/c/f.txt"), id("root//a/b")});
    EXPECT_FALSE(exists("a"));
    EXPECT_EQ(read("keep.txt"), QByteArray("k"));
    EXPECT_EQ(thrown<FileOperationError>([&] { files.deleteItems({id("root/a")}); })->code(), ENOENT);
    // An empty selection does nothing; an exception here would fail the test.
    files.deleteItems({});
}

TEST_F(LocalFileSystemServiceTest, ManyFilesKeepWalkOrder)
{
    // Enough files that they are read in parallel batches; the outcome must still be that of
    // reading them one after another, depth first, names in byte order.
    QStringList expected;
    for (int folder = 0; folder < 6; ++folder) {
        const QByteArray dir = "d" + QByteArray::number(folder);
        makeFolder(dir + "/deeper");
        for (int file = 0; file < 60; ++file) {
            // Counting from 100 keeps the numbers at three digits, so byte order and creation
            // order agree.
            const QByteArray name = "f" + QByteArray::number(100 + file) + ".txt";
            write(dir + "/" + name, "skip\nhit " + name + "\n");
            expected << QString::fromLatin1(dir + "/" + name + ":2");
        }
        write(dir + "/deeper/x.txt", "hit\n");
        // "deeper" sorts before the "f" names, so its hit belongs ahead of the 60 just appended
        // for this folder.
        expected.insert(expected.size() - 60, QString::fromLatin1(dir + "/deeper/x.txt:1"));
        // Holds the searched text but is of a kind not searched. It sorts first in its folder, so
        // if it used up part of the file cap, the search limited to 75 files would return 73
        // results.
        write(dir + "/big.bin", "hit\n");
    }
    const FileSystemSearchQuery query{QStringLiteral("hit"), true};
    // A folder yields 61 hits. With 1000 files allowed, the result cap of 120 ends the search
    // within the second folder, at d1/f157.txt; with 75 files allowed, the file cap ends it at
    // d1/f112.txt. Batches finishing out of turn must not shift either cut.
    EXPECT_EQ(resultIDs(service(260, 1000).search(query)), expected.mid(0, 120));
    EXPECT_EQ(resultIDs(service(260, 75).search(query)), expected.mid(0, 75));
}
