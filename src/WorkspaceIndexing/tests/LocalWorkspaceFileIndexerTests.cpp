/*
 * Runs the workspace indexer over real folder trees built in a temporary directory and checks the
 * snapshot it returns. Tree creates the files, configuration sets the limits a test varies, and
 * CountingScanner replaces the indexer's scanner where a test must know how many files were
 * scanned rather than served from the cache. Some tests call indexBlocking on the test's own
 * thread; others run the coroutine index through runTask or runDetached. Expected lists are mostly
 * compared with their order, so they also fix how files and symbols are sorted.
 */
#include "TestSupport/QtPrinters.h"
#include "TestSupport/TestSupport.h"

#include "WorkspaceIndexing/LocalWorkspaceFileIndexer.h"
#include "WorkspaceIndexing/WorkspaceIndexingError.h"

#include "FileSystemDomain/FileNameEncoding.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;

namespace {

using L = EditorLanguageIdentifier;

// Builds a tree under a temporary folder from byte paths, so that names need not be UTF-8.
class Tree {
public:
    // Removed here, byte path by byte path: QDir cannot remove names that are not UTF-8.
    ~Tree()
    {
        ::nftw(
            fileNameEncoding::encode(root()).constData(),
            [](const char* path, const struct stat*, int, FTW*) { return ::remove(path) == 0 ? 0 : 0; }, 16,
            FTW_DEPTH | FTW_PHYS);
    }

    QString root() const { return m_dir.path(); }
    // Joins bytes rather than strings, so a name such as "caf\xe9" reaches the system calls
    // unchanged.
    QByteArray bytes(const QByteArray& relative) const { return fileNameEncoding::encode(root()) + '/' + relative; }

    // Makes one level only, so a parent must be created before its child. A failed ASSERT in these
    // helpers returns from the helper, not from the test that called it.
    void dir(const QByteArray& relative) const { ASSERT_EQ(::mkdir(bytes(relative).constData(), 0755), 0) << relative.constData(); }
    // The default content declares one class, so a default file in a language with a class pattern
    // adds one symbol; the file limit test counts on that. An existing file is truncated and
    // rewritten, which the cache test uses to change one.
    void file(const QByteArray& relative, const QByteArray& content = "class Thing {}\n") const
    {
        const int fd = ::open(bytes(relative).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << relative.constData();
        ASSERT_EQ(::write(fd, content.constData(), content.size()), content.size());
        ::close(fd);
    }
    // The target is stored as written and read relative to the link's own folder. It need not
    // exist, so dangling links and loops can be made.
    void link(const QByteArray& target, const QByteArray& relative) const
    {
        ASSERT_EQ(::symlink(target.constData(), bytes(relative).constData()), 0);
    }

private:
    // Destroyed after the destructor body has run, so by then the files with undecodable names are
    // gone.
    QTemporaryDir m_dir;
};

WorkspaceDescriptor descriptorFor(const QString& root)
{
    return WorkspaceDescriptor(WorkspaceID(root), QStringLiteral("w"), root);
}

// Keeps the default excluded folders and included extensions, and lets a test vary the size limit
// in bytes, the number of files and the number of scans at a time.
WorkspaceIndexingConfiguration configuration(qint64 maximumFileSize = 512000, qint64 maximumFiles = 4000, qint64 scans = 4)
{
    return WorkspaceIndexingConfiguration(WorkspaceIndexingConfiguration::defaultExcludedDirectoryNames(),
                                          WorkspaceIndexingConfiguration::defaultIncludedFileExtensions(),
                                          maximumFileSize, maximumFiles, scans);
}

// Keeps the order of the snapshot, so comparing the result with a list also checks the sorting.
QStringList relativePaths(const WorkspaceIndexSnapshot& snapshot)
{
    QStringList paths;
    for (const WorkspaceIndexedFile& file : snapshot.files) {
        paths << file.relativePath;
    }
    return paths;
}

// A scanner that counts its calls (from any thread) and otherwise is the real one.
struct CountingScanner {
    // Shared because assigning the scanner to an indexer copies it: the copies count into the same
    // number that the test reads.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    QList<WorkspaceIndexedSymbol> operator()(const WorkspaceIndexedFile& file) const
    {
        ++*calls;
        // Takes the scanner of a newly made indexer, so what is counted behaves like the default.
        return LocalWorkspaceFileIndexer().symbolScanner(file);
    }
};

} // namespace

// One folder mixes names that are awkward to handle with entries that must stay out. A listed file
// need not have symbols: the markdown file has no patterns and the binary one is not valid UTF-8,
// yet both are in the file list.
TEST(LocalWorkspaceFileIndexerTest, ListsEligibleFilesWithOddNamesAndTheirSymbols)
{
    Tree tree;
    tree.dir("src");
    tree.file("src/app.ts", "export function main() {}\n");
    tree.file("src/with space.swift", "struct Point {}\n");
    tree.file("src/\"quoted\" 'name'.py", "def run():\n    pass\n");
    tree.file("src/new\nline.kt", "fun go() {}\n");
    tree.file("src/caf\xe9.swift", "class Caf {}\n");
    tree.file("src/UPPER.SWIFT", "enum Up {}\n");
    tree.file("src/notes.txt", "class NotIndexed\n");
    tree.file("src/Makefile", "class NotIndexed\n");
    tree.file("src/readme.md", "# class NotASymbol\n");
    // The literal is split after \x7f because E is a hex digit and would become part of the
    // escape. The length is passed since the content holds a zero byte: 8 leading bytes and the 14
    // of " struct Hidden" make 22.
    tree.file("src/binary.c", QByteArray("\x7f" "ELF\x00\x01\xff\xfe struct Hidden {}", 22));
    tree.dir(".git");
    tree.file(".git/config.ts", "class Hidden {}\n");
    tree.file(".hidden.ts", "class Hidden {}\n");
    // Opening a pipe for reading normally blocks until a writer appears, so an indexer that
    // treated this as a file could hang here.
    ASSERT_EQ(::mkfifo(tree.bytes("src/pipe.ts").constData(), 0644), 0);

    LocalWorkspaceFileIndexer indexer;
    const WorkspaceIndexSnapshot snapshot = kestrova::testing::runTask(indexer.index(descriptorFor(tree.root()), configuration()));

    const QString nonUtf8 = fileNameEncoding::decode(QByteArrayView("src/caf\xe9.swift"));
    QStringList expected{QStringLiteral("src/\"quoted\" 'name'.py"), QStringLiteral("src/app.ts"), QStringLiteral("src/binary.c"),
                         nonUtf8, QStringLiteral("src/new\nline.kt"), QStringLiteral("src/readme.md"),
                         QStringLiteral("src/UPPER.SWIFT"), QStringLiteral("src/with space.swift")};
    const QStringList listed = relativePaths(snapshot);
    // Compared as sets, so this test leaves the order of files open.
    EXPECT_EQ(QSet<QString>(listed.cbegin(), listed.cend()), QSet<QString>(expected.cbegin(), expected.cend()));
    // The hidden .git folder is passed over without being counted as excluded.
    EXPECT_EQ(snapshot.excludedDirectoryCount, 0);
    EXPECT_EQ(snapshot.workspace, descriptorFor(tree.root()));

    QStringList symbolIds;
    for (const WorkspaceIndexedSymbol& symbol : snapshot.symbols) {
        symbolIds << symbol.id;
    }
    // An id reads path, line, column and name. In "export function main() {}" the name starts
    // after 16 characters, hence 1:17. The order follows the symbol names without regard to case:
    // Caf, go, main, Point, run, Up.
    EXPECT_EQ(symbolIds, (QStringList{nonUtf8 + QStringLiteral(":1:7:Caf"), QStringLiteral("src/new\nline.kt:1:5:go"),
                                      QStringLiteral("src/app.ts:1:17:main"), QStringLiteral("src/with space.swift:1:8:Point"),
                                      QStringLiteral("src/\"quoted\" 'name'.py:1:5:run"), QStringLiteral("src/UPPER.SWIFT:1:6:Up")}));
    for (const WorkspaceIndexedFile& file : snapshot.files) {
        EXPECT_EQ(file.absolutePath, tree.root() + u'/' + file.relativePath);
        EXPECT_NE(file.language, L::plaintext);
    }
}

TEST(LocalWorkspaceFileIndexerTest, ExcludedDirectoriesCountOnceAtAnyDepthInExactCase)
{
    Tree tree;
    tree.dir("node_modules");
    tree.dir("node_modules/pkg");
    tree.file("node_modules/pkg/index.js");
    tree.dir("a");
    tree.dir("a/b");
    tree.dir("a/b/build");
    tree.file("a/b/build/gen.ts");
    tree.dir("a/DerivedData");
    tree.file("a/DerivedData/x.swift");
    // Differs from the excluded name in case only and must be walked. The test needs a
    // case-sensitive file system, as this folder could not be created beside the other one
    // otherwise.
    tree.dir("a/derivedData");
    tree.file("a/derivedData/y.swift");
    tree.dir(".build");
    tree.file(".build/z.swift");
    tree.file("a/b/vendor.ts");

    WorkspaceIndexingConfiguration config = configuration();
    // Adds the name of a file to the excluded folder names; the file must still be listed, because
    // the exclusion applies to folders.
    config.excludedDirectoryNames.insert(QStringLiteral("vendor.ts"));
    const WorkspaceIndexSnapshot snapshot = LocalWorkspaceFileIndexer().indexBlocking(descriptorFor(tree.root()), config);
    EXPECT_EQ(relativePaths(snapshot), (QStringList{QStringLiteral("a/b/vendor.ts"), QStringLiteral("a/derivedData/y.swift")}));
    // Counts node_modules, a/b/build and a/DerivedData. The folder inside node_modules is never
    // reached, and .build is skipped as hidden without being counted.
    EXPECT_EQ(snapshot.excludedDirectoryCount, 3);
    // Every folder walked is named, also one without an indexed file; excluded and hidden ones are not.
    const QString root = tree.root();
    EXPECT_EQ(snapshot.folders, (QStringList{root, root + "/a", root + "/a/b", root + "/a/derivedData"}));
}

TEST(LocalWorkspaceFileIndexerTest, SymbolicLinksAreNeverFollowedAndLoopsEnd)
{
    Tree tree;
    tree.dir("real");
    tree.file("real/a.ts", "class A {}\n");
    // Points at its own folder, and the next link at the root; following either would lead back
    // into folders already walked.
    tree.link(".", "real/loop");
    tree.link("..", "real/up");
    tree.link("real", "alias");
    tree.link("real/a.ts", "link.ts");
    tree.link("missing.ts", "dangling.ts");

    const WorkspaceIndexSnapshot snapshot = LocalWorkspaceFileIndexer().indexBlocking(descriptorFor(tree.root()), configuration());
    // The same file can be reached through several links, but appears once under its real path.
    EXPECT_EQ(relativePaths(snapshot), QStringList{QStringLiteral("real/a.ts")});
    EXPECT_EQ(snapshot.folders, (QStringList{tree.root(), tree.root() + "/real"}));

    // A root that is itself a link to a folder is walked.
    const WorkspaceIndexSnapshot throughLink =
        LocalWorkspaceFileIndexer().indexBlocking(descriptorFor(tree.root() + QStringLiteral("/alias")), configuration());
    // Paths are relative to the root as given, so there is no "real/" in front.
    EXPECT_EQ(relativePaths(throughLink), QStringList{QStringLiteral("a.ts")});
}

TEST(LocalWorkspaceFilePermissionsIntegrationTest, UnreadableFoldersAreSkipped)
{
    if (::geteuid() == 0) {
        // Permissions do not bind root: run this test again in a child as an unprivileged user.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty()) {
            GTEST_SKIP() << "running as root without setpriv";
        }
        QProcess child;
        // Standard output and error come back as one text, so a failure message below shows
        // whatever the child printed.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter names this very test. In the child the effective user is no longer root, so
        // it goes past this branch and does not start another child.
        child.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                              QCoreApplication::applicationFilePath(),
                              QStringLiteral("--gtest_filter=LocalWorkspaceFilePermissionsIntegrationTest.UnreadableFoldersAreSkipped")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        // The exit code alone is not enough: a run whose filter matches nothing, or whose test is
        // skipped, also ends with 0.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
        // The parent stops here, since as root it could read the closed folder.
        return;
    }
    Tree tree;
    tree.dir("closed");
    tree.file("closed/secret.ts");
    tree.file("open.ts");
    // Mode 0 denies listing and entering. It is set back straight after the run because Tree's
    // destructor has to enter the folder to delete the file in it.
    ASSERT_EQ(::chmod(tree.bytes("closed").constData(), 0), 0);
    const WorkspaceIndexSnapshot snapshot = LocalWorkspaceFileIndexer().indexBlocking(descriptorFor(tree.root()), configuration());
    ::chmod(tree.bytes("closed").constData(), 0755);
    EXPECT_EQ(relativePaths(snapshot), QStringList{QStringLiteral("open.ts")});
}

TEST(LocalWorkspaceFileIndexerTest, SizeLimitKeepsFilesOfExactlyTheLimit)
{
    Tree tree;
    // Padded with spaces to 100 bytes, the limit used below, while the next file has 101: the
    // first must stay and the second go.
    tree.file("exact.swift", QByteArray("class A {}").leftJustified(100, ' '));
    tree.file("over.swift", QByteArray("class B {}").leftJustified(101, ' '));
    tree.file("empty.swift", "");
    // Sparse, so the disk stays empty; it must be neither listed nor read.
    tree.file("huge.swift", "");
    // Sets the length to 4 GiB without writing data. The cast comes before the shift because 4 <<
    // 30 does not fit a 32-bit int.
    ASSERT_EQ(::truncate(tree.bytes("huge.swift").constData(), qint64(4) << 30), 0);
    CountingScanner scanner;
    LocalWorkspaceFileIndexer indexer;
    indexer.symbolScanner = scanner;
    const WorkspaceIndexSnapshot snapshot = indexer.indexBlocking(descriptorFor(tree.root()), configuration(100));
    EXPECT_EQ(relativePaths(snapshot), (QStringList{QStringLiteral("empty.swift"), QStringLiteral("exact.swift")}));
    // The class A from exact.swift; the empty file is scanned but declares nothing.
    EXPECT_EQ(snapshot.symbols.size(), 1);
    EXPECT_EQ(snapshot.files.at(1).byteCount, 100);
    // One call each for empty.swift and exact.swift, so the two files over the limit never reached
    // the scanner.
    EXPECT_EQ(*scanner.calls, 2);
}

// The walk goes by name: a_dist_before, then the three b files, then c. The number of excluded
// folders therefore shows how far it got, as dist comes before the files and c/out after them.
TEST(LocalWorkspaceFileIndexerTest, FileLimitEndsTheWalk)
{
    Tree tree;
    tree.dir("a_dist_before");
    tree.dir("a_dist_before/dist");
    tree.file("b1.ts");
    tree.file("b2.ts");
    tree.file("b3.ts");
    tree.dir("c");
    tree.dir("c/out");

    // Files the walk would pass over anyway do not make an index that holds every eligible file cut.
    tree.file("c/notes.txt");
    // 600 bytes against the limit of 500 passed below, so this file is not eligible.
    tree.file("c/huge.ts", QByteArray(600, 'x'));

    struct Case {
        qint64 limit;
        QStringList files;
        qint64 excluded;
        bool cut;
    };
    // With limit 2 the walk takes b1 and b2 and stops at b3: one excluded folder seen, index cut.
    // With limit 3 it takes all three and goes on through c, counts c/out as the second, finds
    // nothing more to take and is not cut. Limit 0 stops at b1, after dist was counted.
    const Case cases[] = {
        {0, {}, 1, true},
        {2, {QStringLiteral("b1.ts"), QStringLiteral("b2.ts")}, 1, true},
        {3, {QStringLiteral("b1.ts"), QStringLiteral("b2.ts"), QStringLiteral("b3.ts")}, 2, false},
        {4, {QStringLiteral("b1.ts"), QStringLiteral("b2.ts"), QStringLiteral("b3.ts")}, 2, false},
    };
    for (const Case& c : cases) {
        const WorkspaceIndexSnapshot snapshot =
            LocalWorkspaceFileIndexer().indexBlocking(descriptorFor(tree.root()), configuration(500, c.limit));
        EXPECT_EQ(relativePaths(snapshot), c.files) << c.limit;
        EXPECT_EQ(snapshot.excludedDirectoryCount, c.excluded) << c.limit;
        // Each b file has the default content with its one class, so symbols and files are equal
        // in number.
        EXPECT_EQ(snapshot.symbols.size(), c.files.size()) << c.limit;
        EXPECT_EQ(snapshot.reachedFileLimit, c.cut) << c.limit;
    }
}

TEST(LocalWorkspaceFileIndexerTest, TheApplicationsFileLimitSaysWhenMoreFilesWereLeft)
{
    // The application's own bound of 4,000 files, over folders of exactly that many and one more.
    for (const int count : {4000, 4001}) {
        Tree tree;
        tree.dir("pkg");
        for (int i = 0; i < count; ++i) {
            // Padding to four digits makes name order the same as number order. The 4,000 files
            // kept are then m0000 to m3999, and m4000 is the one left out.
            tree.file(QStringLiteral("pkg/m%1.py").arg(i, 4, 10, QLatin1Char('0')).toUtf8().constData());
        }
        const WorkspaceIndexSnapshot snapshot = kestrova::testing::runTask(
            LocalWorkspaceFileIndexer().index(descriptorFor(tree.root()), configuration(512000, 4000)));
        EXPECT_EQ(snapshot.fileCount(), 4000) << count;
        EXPECT_EQ(snapshot.reachedFileLimit, count > 4000) << count;
        EXPECT_EQ(snapshot.files.constLast().relativePath, QStringLiteral("pkg/m3999.py")) << count;
    }
}

TEST(LocalWorkspaceFileIndexerTest, RootSpellingsGiveTheSameRelativePaths)
{
    Tree tree;
    tree.dir("w");
    tree.dir("w/sub");
    tree.file("w/sub/x.py", "class X: pass\n");
    const QString plain = tree.root() + QStringLiteral("/w");
    // A trailing slash, a doubled slash, a dot and a step into sub and back all lead to the same
    // folder. Paths of files come out normalised, while the workspace in the snapshot keeps the
    // spelling it was given.
    for (const QString& spelling : {plain, plain + u'/', tree.root() + QStringLiteral("//./w/sub/../")}) {
        const WorkspaceIndexSnapshot snapshot = LocalWorkspaceFileIndexer().indexBlocking(descriptorFor(spelling), configuration());
        EXPECT_EQ(relativePaths(snapshot), QStringList{QStringLiteral("sub/x.py")}) << spelling.toStdString();
        // Ends the test before at(0) is asked for an element that is not there.
        ASSERT_EQ(snapshot.files.size(), 1);
        EXPECT_EQ(snapshot.files.at(0).absolutePath, plain + QStringLiteral("/sub/x.py"));
        EXPECT_EQ(snapshot.workspace.rootPath, spelling);
    }
}

TEST(LocalWorkspaceFileIndexerTest, RootThatCannotBeWalkedFailsWithTheGivenPath)
{
    Tree tree;
    tree.file("plain.ts");
    const QString missing = tree.root() + QStringLiteral("/missing \"dir\"/../x\n");
    // A path that does not exist, one that is a file and an empty one. The first holds quotes, a
    // parent step and a newline, so the error must carry the path exactly as given, not a
    // normalised form.
    const QString cases[] = {missing, tree.root() + QStringLiteral("/plain.ts"), QString()};
    for (const QString& root : cases) {
        try {
            kestrova::testing::runTask(LocalWorkspaceFileIndexer().index(descriptorFor(root), configuration()));
            // Reached only when indexing returned without throwing.
            ADD_FAILURE() << "indexed " << root.toStdString();
        } catch (const WorkspaceIndexingError& error) {
            EXPECT_EQ(error, WorkspaceIndexingError::cannotEnumerateWorkspace(root));
        }
    }
    // The length 18 is needed because the path contains a zero byte. Quotes, backslashes and
    // common control characters get short escapes; the last byte has none and is written as a hex
    // code point.
    EXPECT_EQ(WorkspaceIndexingError::cannotEnumerateWorkspace(QString::fromUtf8("/w/a\"b'c\\d\te\nf\r\0g\x1b", 18)).description(),
              QStringLiteral("cannotEnumerateWorkspace(\"/w/a\\\"b\\'c\\\\d\\te\\nf\\r\\0g\\u{1B}\")"));
    // The byte E9 cannot be decoded as UTF-8 here and is carried as U+DCE9, which is DC00 plus E9.
    // A lone surrogate cannot be printed, so it appears escaped, whereas the printable text on the
    // next line stays as it is.
    EXPECT_EQ(quotedStringLiteral(fileNameEncoding::decode(QByteArrayView("caf\xe9"))), QStringLiteral("\"caf\\u{DCE9}\""));
    EXPECT_EQ(quotedStringLiteral(QStringLiteral("é 🙂")), QStringLiteral("\"é 🙂\""));
}

TEST(LocalWorkspaceFileIndexerTest, UnchangedFilesAreServedFromTheCache)
{
    Tree tree;
    tree.file("a.swift", "class A {}\n");
    tree.file("b.swift", "class B {}\n");
    tree.file("c.ts", "const c = 1\n");
    CountingScanner scanner;
    LocalWorkspaceFileIndexer indexer;
    indexer.symbolScanner = scanner;
    const WorkspaceDescriptor workspace = descriptorFor(tree.root());

    const WorkspaceIndexSnapshot first = indexer.indexBlocking(workspace, configuration());
    EXPECT_EQ(*scanner.calls, 3);
    // A copy of the indexer shares the cache of the original, so its run scans nothing and the
    // count stays at 3.
    const LocalWorkspaceFileIndexer copy = indexer;
    EXPECT_EQ(copy.indexBlocking(workspace, configuration()), first);
    EXPECT_EQ(*scanner.calls, 3);

    // The first element is the access time, left alone by UTIME_OMIT, and the second a new
    // modification time. That alone makes the entry for b.swift stale: it is scanned again, for a
    // count of 4, and gives the same snapshot.
    const timespec times[2] = {{0, UTIME_OMIT}, {12345, 678}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.bytes("b.swift").constData(), times, 0), 0);
    EXPECT_EQ(indexer.indexBlocking(workspace, configuration()), first);
    EXPECT_EQ(*scanner.calls, 4);

    // Grows the file from 11 to 17 bytes, so the change is noticed by size even if the clock gave
    // an equal time.
    tree.file("b.swift", "class Changed {}\n");
    const WorkspaceIndexSnapshot changed = indexer.indexBlocking(workspace, configuration());
    EXPECT_EQ(*scanner.calls, 5);
    QStringList names;
    for (const WorkspaceIndexedSymbol& symbol : changed.symbols) {
        names << symbol.name;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("A"), QStringLiteral("c"), QStringLiteral("Changed")}));
}

// Uses 5 folders of 40 files with three declarations each, so 200 files and 600 symbols. The name
// Same occurs twice in every file, which leaves many equal names whose order must not depend on
// which scan finishes first.
TEST(LocalWorkspaceFileIndexerTest, ScanWidthDoesNotChangeTheSnapshot)
{
    Tree tree;
    for (int d = 0; d < 5; ++d) {
        const QByteArray folder = "d" + QByteArray::number(d);
        tree.dir(folder);
        for (int f = 0; f < 40; ++f) {
            tree.file(folder + "/f" + QByteArray::number(f) + ".ts",
                      "export class Same {}\nexport function f" + QByteArray::number(f) + "() {}\nconst Same = 1\n");
        }
    }
    const WorkspaceDescriptor workspace = descriptorFor(tree.root());
    const WorkspaceIndexSnapshot serial = LocalWorkspaceFileIndexer().indexBlocking(workspace, configuration(512000, 4000, 1));
    const WorkspaceIndexSnapshot parallel = kestrova::testing::runTask(LocalWorkspaceFileIndexer().index(workspace, configuration(512000, 4000, 8)));
    EXPECT_EQ(serial.files.size(), 200);
    EXPECT_EQ(serial.symbols.size(), 600);
    EXPECT_EQ(parallel, serial);
}

TEST(LocalWorkspaceFileIndexerTest, CancelledRunsFailWithCancellation)
{
    Tree tree;
    for (int f = 0; f < 50; ++f) {
        tree.file("f" + QByteArray::number(f) + ".ts");
    }
    std::stop_source source;
    const WorkspaceDescriptor workspace = descriptorFor(tree.root());

    // Cancelled while scanning, from inside a scan, at either width.
    for (const qint64 width : {qint64(1), qint64(6)}) {
        std::stop_source during;
        LocalWorkspaceFileIndexer indexer;
        // The first scan asks for the stop, so the run is certainly under way when it is
        // cancelled. Later calls repeat the request, which has no further effect.
        indexer.symbolScanner = [&during](const WorkspaceIndexedFile&) {
            during.request_stop();
            return QList<WorkspaceIndexedSymbol>{};
        };
        EXPECT_THROW(indexer.indexBlocking(workspace, configuration(512000, 4000, width), during.get_token()), TaskCancelled);
    }

    // Here the stop is requested before the run starts, and the coroutine must still end with the
    // same exception.
    source.request_stop();
    EXPECT_THROW(kestrova::testing::runTask(LocalWorkspaceFileIndexer().index(workspace, configuration(), source.get_token())), TaskCancelled);
}

// Two runs overlap on one indexer, each with up to three scans at a time, so both the counter and
// the cache are used by both runs.
TEST(LocalWorkspaceFileIndexerTest, SeveralWorkspacesIndexAtOnceWithOneSharedCache)
{
    Tree first;
    Tree second;
    for (int f = 0; f < 30; ++f) {
        first.file("a" + QByteArray::number(f) + ".py", "class First" + QByteArray::number(f) + ":\n    pass\n");
        second.file("b" + QByteArray::number(f) + ".kt", "fun second" + QByteArray::number(f) + "() {}\n");
    }
    CountingScanner scanner;
    LocalWorkspaceFileIndexer indexer;
    indexer.symbolScanner = scanner;

    // Empty until the run that fills it has finished.
    std::optional<WorkspaceIndexSnapshot> results[2];
    int finished = 0;
    const WorkspaceDescriptor workspaces[2] = {descriptorFor(first.root()), descriptorFor(second.root())};
    for (int i = 0; i < 2; ++i) {
        runDetached([&, i]() -> QCoro::Task<void> {
            results[i] = co_await indexer.index(workspaces[i], configuration(512000, 4000, 3));
            ++finished;
        });
    }
    // An ASSERT, because the lines below read both results and must not run while one is still
    // empty.
    ASSERT_TRUE(kestrova::testing::waitUntil([&] { return finished == 2; }, std::chrono::seconds(60)));
    EXPECT_EQ(results[0]->symbols.size(), 30);
    EXPECT_EQ(results[1]->symbols.size(), 30);
    EXPECT_EQ(results[1]->symbols.at(0).kind, WorkspaceSymbolKind::function);
    // Two times 30 files, each scanned once. The cache then holds 60 entries, so neither workspace
    // replaced those of the other.
    EXPECT_EQ(*scanner.calls, 60);
    EXPECT_EQ(indexer.symbolCache->count(), 60);
}
