/*
 * Checks the adapter that shows several root folders as one tree and hands each call to the
 * service of the root that owns the id. Recording services with fixed answers are used where
 * routing is the point, and temporary folders behind local services where the files on disk count.
 * An item id is the root's id, followed below the root by a slash and the path; a search result id
 * has two colons after the root's id. The later tests cover names that are not UTF-8, a copy
 * searching on another thread and searches cut by a limit.
 */
#include "WorkspacePanel/WorkspacePanelMultiRootFileSystemAdapter.h"

#include "FileSystemDomain/FileSystemError.h"
#include "FileSystemDomain/LocalFilePath.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"

#include "TestSupport/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

using namespace kestrova;

namespace {

using Adapter = WorkspacePanelMultiRootFileSystemAdapter;

WorkspacePanelItemID id(const QString& text)
{
    return {text};
}

// A service that records the calls that change files and answers the rest from fixed data. Used
// where the test is about which root is asked, not about files.
class RecordingService final : public FileSystemService {
public:
    // A failing service throws from loadChildren(), search() and deleteItems(); its other methods
    // answer as usual.
    explicit RecordingService(QString rootID, bool failing = false)
        : m_rootID(std::move(rootID))
        , m_failing(failing)
    {
    }

    // Mutable, because the interface's methods are const even where they change files, and the
    // calls must still be recorded.
    mutable std::vector<std::set<FileSystemNodeID>> deleted;
    mutable std::vector<FileSystemMoveRequest> moved;

    FileSystemNodeID rootID() const override { return {m_rootID}; }
    QList<FileSystemNode> loadRoot() const override { return {}; }
    QList<FileSystemNode> loadChildren(const FileSystemNodeID& node) const override
    {
        fail();
        return {FileSystemNode({node.rawValue + QStringLiteral("/child")}, QStringLiteral("child"),
                               FileSystemNodeKind::folder)};
    }
    QList<FileSystemSearchResult> search(const FileSystemSearchQuery& query) const override
    {
        fail();
        // The ids and paths are relative to the root, and the adapter has to add the root to them.
        // The first preview repeats the query text, which lets a test see that the query reached
        // the service.
        return {FileSystemSearchResult{QStringLiteral("a.c:1"), QStringLiteral("a.c"), 1, query.text},
                FileSystemSearchResult{QStringLiteral("b.c:2"), QStringLiteral("b.c"), 2, m_rootID}};
    }
    std::optional<QUrl> url(const FileSystemNodeID& node) const override
    {
        // The answering service's own id is put into the path, so a test can read from the URL who
        // was asked: root-ab answers for root-ab/x with /owner/root-ab/root-ab/x.
        return QUrl(QStringLiteral("file:///owner/") + m_rootID + QLatin1Char('/') + node.rawValue);
    }
    FileSystemNode createFile(const FileSystemCreateRequest& request) const override
    {
        return FileSystemNode({request.parent.rawValue + QLatin1Char('/') + request.name}, request.name,
                              FileSystemNodeKind::file);
    }
    FileSystemNode createFolder(const FileSystemCreateRequest& request) const override { return createFile(request); }
    FileSystemNodeID rename(const FileSystemRenameRequest& request) const override { return request.id; }
    void deleteItems(const std::set<FileSystemNodeID>& ids) const override
    {
        // Recorded before the possible throw, so a failing service still shows that it was asked.
        deleted.push_back(ids);
        fail();
    }
    QList<FileSystemNodeID> move(const FileSystemMoveRequest& request) const override
    {
        moved.push_back(request);
        // The ids come back as they were given, without the destination in them; nothing is really
        // moved.
        return {request.ids.begin(), request.ids.end()};
    }

private:
    void fail() const
    {
        if (m_failing) {
            throw FileSystemError::itemNotFound({m_rootID});
        }
    }

    QString m_rootID;
    bool m_failing;
};

struct RecordingRoots {
    // The same objects the adapter works with, in the order of the names, kept here so that a test
    // can read their records.
    std::vector<std::shared_ptr<RecordingService>> services;
    Adapter adapter;

    // Each root "root-<name>" lives at /p/<name>.
    explicit RecordingRoots(const QStringList& names, int failingIndex = -1)
    {
        QList<WorkspacePanelRootFileSystemSource> sources;
        for (int i = 0; i < names.size(); ++i) {
            const QString rootID = QStringLiteral("root-") + names[i];
            // The default index of -1 matches no root, so no service fails unless a test asks for
            // it.
            services.push_back(std::make_shared<RecordingService>(rootID, i == failingIndex));
            sources.append({WorkspacePanelRootDescriptor(id(rootID), QUrl::fromLocalFile(QStringLiteral("/p/") + names[i])),
                            services.back()});
        }
        adapter = Adapter(sources);
    }
};

// Runs the call and returns the case of the FileSystemError it throws. If nothing is thrown, the
// test is marked as failed and invalidName is returned merely to have a value, so even a test that
// expects invalidName cannot pass by accident. Exceptions of other types go through to the test.
FileSystemError::Case thrownCase(const std::function<void()>& call)
{
    try {
        call();
    } catch (const FileSystemError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "nothing thrown";
    return FileSystemError::Case::invalidName;
}

TEST(WorkspacePanelMultiRootFileSystemAdapter, rootDescriptorsAreStableDistinctAndNamedAfterTheFolder)
{
    const auto one = Adapter::makeRootDescriptors({QUrl::fromLocalFile(QStringLiteral("/a"))});
    ASSERT_EQ(one.size(), 1);
    // Written out rather than computed, so a change in how ids are made shows up here. The part
    // after "root-" has 15 digits here and 16 for "/" below, so no code may count on a fixed
    // length.
    EXPECT_EQ(one[0].id(), id(QStringLiteral("root-7d66707b49cd92d")));
    EXPECT_EQ(one[0].displayName(), QStringLiteral("a"));

    // Five URLs give three descriptors. The trailing slash and the "." are other spellings of
    // /p/proj and fold into the first entry. /q/proj has the same name but another path, so it
    // stays and gets an id of its own.
    const auto repeated = Adapter::makeRootDescriptors({QUrl::fromLocalFile(QStringLiteral("/p/proj")),
                                                        QUrl(QStringLiteral("file:///p/proj/")),
                                                        QUrl(QStringLiteral("file:///p/./proj")),
                                                        QUrl::fromLocalFile(QStringLiteral("/q/proj")),
                                                        QUrl::fromLocalFile(QStringLiteral("/"))});
    ASSERT_EQ(repeated.size(), 3);
    EXPECT_EQ(repeated[0].url(), QUrl::fromLocalFile(QStringLiteral("/p/proj")));
    EXPECT_EQ(repeated[0].displayName(), QStringLiteral("proj"));
    EXPECT_EQ(repeated[1].displayName(), QStringLiteral("proj"));
    EXPECT_NE(repeated[0].id(), repeated[1].id());
    // The file system root has no last path component to be named after, so its name is the slash
    // itself.
    EXPECT_EQ(repeated[2].displayName(), QStringLiteral("/"));
    EXPECT_EQ(repeated[2].id(), id(QStringLiteral("root-af63a24c860189fe")));

    // A second source for a folder already present is dropped; the first one's service wins.
    const auto service = std::make_shared<RecordingService>(QStringLiteral("root-x"));
    const Adapter adapter({{repeated[0], service}, {repeated[0], service}, {repeated[1], service}});
    EXPECT_EQ(adapter.rootIDs(), (QList<WorkspacePanelItemID>{repeated[0].id(), repeated[1].id()}));
    EXPECT_TRUE(Adapter().rootItems().isEmpty());
}

TEST(WorkspacePanelMultiRootFileSystemAdapter, routesEachIdToTheRootThatOwnsIt)
{
    // One name is the beginning of the other on purpose: comparing beginnings without the slash
    // would give root-abc/x to root-ab.
    RecordingRoots roots({QStringLiteral("ab"), QStringLiteral("abc")});
    struct Case {
        const char* itemID;
        std::optional<const char*> owner;
    };
    // An id belongs to a root if it equals the root's id or goes on with a slash after it.
    // "root-abx" goes on with another letter, and "root-a" is shorter than both root ids.
    const Case cases[] = {
        {"root-ab", "root-ab"}, {"root-ab/x/y", "root-ab"}, {"root-abc/x", "root-abc"},
        {"root-abx", std::nullopt}, {"root-a", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = roots.adapter.url(id(QString::fromUtf8(c.itemID)));
        const auto children = roots.adapter.loadChildren(id(QString::fromUtf8(c.itemID)));
        if (c.owner) {
            ASSERT_TRUE(url.has_value()) << c.itemID;
            EXPECT_TRUE(url->path().startsWith(QStringLiteral("/owner/") + QString::fromUtf8(*c.owner) + QLatin1Char('/')))
                << c.itemID;
            EXPECT_EQ(children.size(), 1) << c.itemID;
        } else {
            // Reading with an unknown id is no error: there is no URL and the list of children is
            // empty.
            EXPECT_FALSE(url.has_value()) << c.itemID;
            EXPECT_TRUE(children.isEmpty()) << c.itemID;
        }
    }
    // With only root-ab present, root-abc/x belongs to nobody.
    RecordingRoots single({QStringLiteral("ab")});
    EXPECT_FALSE(single.adapter.url(id(QStringLiteral("root-abc/x"))).has_value());
    // Changing something under an unknown id does throw. createFile() takes the id as the parent
    // and reports parentNotFound, while rename() takes it as the item and reports itemNotFound.
    EXPECT_EQ(thrownCase([&] { single.adapter.createFile(id(QStringLiteral("root-abc/x")), QStringLiteral("f")); }),
              FileSystemError::Case::parentNotFound);
    EXPECT_EQ(thrownCase([&] { single.adapter.rename(id(QStringLiteral("root-abc/x")), QStringLiteral("f")); }),
              FileSystemError::Case::itemNotFound);
}

TEST(WorkspacePanelMultiRootFileSystemAdapter, searchResultURLFindsTheFileOfItsOwnRootOnly)
{
    RecordingRoots roots({QStringLiteral("ab")});
    struct Case {
        const char* resultID;
        std::optional<const char*> path;
    };
    // A result id is the root's id, two colons, the path inside the root, a colon and the line.
    // The line is split off at the last colon, so "dir/a:b.md:7" gives the file dir/a:b.md.
    // Refused are an empty path, a path that leaves the root (src/../../x comes down to ../x), "."
    // as the root itself, an id without a line, one without the two colons and one of an unknown
    // root.
    const Case cases[] = {
        {"root-ab::src/a.c:12", "/p/ab/src/a.c"},
        {"root-ab::dir/a:b.md:7", "/p/ab/dir/a:b.md"},
        {"root-ab::a b 'c'.txt:3", "/p/ab/a b 'c'.txt"},
        {"root-ab:::12", std::nullopt},
        {"root-ab::../x:1", std::nullopt},
        {"root-ab::src/../../x:1", std::nullopt},
        {"root-ab::.:1", std::nullopt},
        {"root-ab::src/a.c", std::nullopt},
        {"root-ab", std::nullopt},
        {"root-zz::src/a.c:12", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = roots.adapter.searchResultURL(QString::fromUtf8(c.resultID));
        if (c.path) {
            ASSERT_TRUE(url.has_value()) << c.resultID;
            // The expected path lies under the root's own folder, /p/ab, and not under the /owner/
            // path that the service's url() would give. No such file has been created, so a URL
            // does not promise that the file exists.
            EXPECT_EQ(url->toLocalFile(), QString::fromUtf8(*c.path)) << c.resultID;
        } else {
            EXPECT_FALSE(url.has_value()) << c.resultID << " gave " << url->toString().toStdString();
        }
    }
}

TEST(WorkspacePanelMultiRootFileSystemAdapter, searchConcatenatesRootsInOrderSkippingAFailingOne)
{
    // Index 1 makes "two" the failing root. Its error is swallowed, and its results are simply
    // missing between those of the other two.
    RecordingRoots roots({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}, 1);
    const auto results = roots.adapter.search({QStringLiteral("needle"), false});
    QStringList found;
    for (const auto& result : results) {
        // The adapter puts the root's id before the result id and the folder's name before the
        // path: a.c:1 from root-one becomes root-one::a.c:1 with the path one/a.c.
        found << result.id + QLatin1Char('|') + result.path;
    }
    EXPECT_EQ(found, (QStringList{QStringLiteral("root-one::a.c:1|one/a.c"), QStringLiteral("root-one::b.c:2|one/b.c"),
                                  QStringLiteral("root-three::a.c:1|three/a.c"),
                                  QStringLiteral("root-three::b.c:2|three/b.c")}));
    EXPECT_EQ(results[0].preview, QStringLiteral("needle"));
}

TEST(WorkspacePanelMultiRootFileSystemAdapter, deleteAsksEachRootOnceAndMoveStaysInOneRoot)
{
    RecordingRoots roots({QStringLiteral("a"), QStringLiteral("b")});
    const auto& a = *roots.services[0];
    const auto& b = *roots.services[1];
    // The ids are grouped by root, so two items of root-a make one call. The id of the root folder
    // itself is taken out of the set, and root-c, which is not present, is passed over without an
    // error.
    roots.adapter.deleteItems({id(QStringLiteral("root-a/1")), id(QStringLiteral("root-a/2")), id(QStringLiteral("root-a")),
                               id(QStringLiteral("root-b/3")), id(QStringLiteral("root-c/4"))});
    ASSERT_EQ(a.deleted.size(), 1u);
    EXPECT_EQ(a.deleted[0], (std::set<FileSystemNodeID>{{QStringLiteral("root-a/1")}, {QStringLiteral("root-a/2")}}));
    ASSERT_EQ(b.deleted.size(), 1u);
    EXPECT_EQ(b.deleted[0], (std::set<FileSystemNodeID>{{QStringLiteral("root-b/3")}}));
    // A root folder alone asks nobody.
    roots.adapter.deleteItems({id(QStringLiteral("root-b"))});
    EXPECT_EQ(b.deleted.size(), 1u);

    // Source and destination lie in different roots. The move is refused with an error instead of
    // being turned into a copy and a delete.
    EXPECT_EQ(thrownCase([&] { roots.adapter.move({id(QStringLiteral("root-a/1"))}, id(QStringLiteral("root-b/d"))); }),
              FileSystemError::Case::cannotMoveIntoSelf);
    EXPECT_EQ(thrownCase([&] {
                  // One source in another root is enough to refuse the whole move, including the
                  // item that could have stayed within root-a.
                  roots.adapter.move({id(QStringLiteral("root-a/1")), id(QStringLiteral("root-b/2"))},
                                     id(QStringLiteral("root-a/d")));
              }),
              FileSystemError::Case::cannotMoveIntoSelf);
    // A destination in an unknown root is reported as a missing parent, not as a move across
    // roots.
    EXPECT_EQ(thrownCase([&] { roots.adapter.move({id(QStringLiteral("root-a/1"))}, id(QStringLiteral("root-c/d"))); }),
              FileSystemError::Case::parentNotFound);
    // The three refusals come before a service is called, so a refused move cannot be left half
    // done.
    EXPECT_TRUE(a.moved.empty());
    EXPECT_TRUE(b.moved.empty());

    const auto moved = roots.adapter.move({id(QStringLiteral("root-a/1"))}, id(QStringLiteral("root-a/d")));
    EXPECT_EQ(moved, QList<WorkspacePanelItemID>{id(QStringLiteral("root-a/1"))});
    ASSERT_EQ(a.moved.size(), 1u);
    // The destination keeps its full id with the root in front, as the services know nodes by the
    // same ids as the adapter.
    EXPECT_EQ(a.moved[0].destination, FileSystemNodeID{QStringLiteral("root-a/d")});
}

// Real folders on disk, one local service per root, as the panel builds them.
class WorkspacePanelMultiRootFileSystemAdapterIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir base(m_dir.path());
        // Two roots with the same folder name under different parents.
        ASSERT_TRUE(base.mkpath(QStringLiteral("one/src/deep")));
        ASSERT_TRUE(base.mkpath(QStringLiteral("two/src")));
        write(QStringLiteral("one/src/main.c"), "int main() { return needle; }\n");
        // The colon in the name checks that a result id is still taken apart correctly with a real
        // file behind it.
        write(QStringLiteral("one/src/a:b.md"), "a needle with a colon\n");
        // The match is on the second line, so its result id must end in ":2", as the test of cut
        // searches expects.
        write(QStringLiteral("two/src/with space.txt"), "one\nneedle two\n");
        const QList<QUrl> folders{QUrl::fromLocalFile(base.filePath(QStringLiteral("one/src"))),
                                  QUrl::fromLocalFile(base.filePath(QStringLiteral("two/src")))};
        QList<WorkspacePanelRootFileSystemSource> sources;
        for (const WorkspacePanelRootDescriptor& descriptor : Adapter::makeRootDescriptors(folders)) {
            // The service gets the descriptor's id as the id of its own root. The node ids it
            // makes therefore already begin with the prefix by which the adapter finds the owner.
            sources.append({descriptor, std::make_shared<LocalFileSystemService>(
                                            descriptor.url(), FileSystemNodeID{descriptor.id().rawValue},
                                            LocalFileSystemService::defaultIgnoredNames(), 260, 360)});
        }
        m_adapter = Adapter(sources);
    }

    void write(const QString& relative, const QByteArray& content)
    {
        QFile file(QDir(m_dir.path()).filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QString path(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }
    // Index 0 is one/src and index 1 is two/src, in the order in which the folders were given.
    WorkspacePanelItemID root(int index) const { return m_adapter.rootIDs().at(index); }
    WorkspacePanelItemID under(int index, const QString& rest) const
    {
        return {root(index).rawValue + QLatin1Char('/') + rest};
    }

    // Declared before the adapter, so the folder is removed after the adapter and its services are
    // gone.
    QTemporaryDir m_dir;
    Adapter m_adapter;
};

TEST_F(WorkspacePanelMultiRootFileSystemAdapterIntegrationTest, treeSearchAndFileOperationsReachTheRightFolder)
{
    const auto roots = m_adapter.rootItems();
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0].name, QStringLiteral("src"));
    EXPECT_EQ(roots[1].name, QStringLiteral("src"));
    EXPECT_EQ(roots[0].folderLoadState, WorkspacePanelFolderLoadState::notLoaded);
    EXPECT_EQ(m_adapter.url(root(1))->toLocalFile(), path(QStringLiteral("two/src")));

    const auto children = m_adapter.loadChildren(root(0));
    QStringList names;
    for (const auto& child : children) {
        names << child.name;
    }
    // The folder comes before the files, although "a:b.md" would precede "deep" by name.
    EXPECT_EQ(names, (QStringList{QStringLiteral("deep"), QStringLiteral("a:b.md"), QStringLiteral("main.c")}));
    EXPECT_EQ(children[0].id, under(0, QStringLiteral("deep")));
    EXPECT_EQ(children[0].folderLoadState, WorkspacePanelFolderLoadState::notLoaded);

    // Each result resolves to the file in its own root, although both roots display "src".
    const auto results = m_adapter.search({QStringLiteral("needle"), true});
    // One match in each of the three files written by SetUp().
    ASSERT_EQ(results.size(), 3);
    for (const auto& result : results) {
        EXPECT_TRUE(result.path.startsWith(QStringLiteral("src/"))) << result.path.toStdString();
        const auto url = m_adapter.searchResultURL(result.id);
        ASSERT_TRUE(url.has_value()) << result.id.toStdString();
        EXPECT_TRUE(QFile::exists(url->toLocalFile())) << url->toLocalFile().toStdString();
    }
    // Results follow the order of the roots, so the last one comes from two/src.
    EXPECT_EQ(m_adapter.searchResultURL(results.back().id)->toLocalFile(), path(QStringLiteral("two/src/with space.txt")));

    const auto created = m_adapter.createFile(root(1), QStringLiteral("new file.txt"));
    EXPECT_EQ(created.id, under(1, QStringLiteral("new file.txt")));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("two/src/new file.txt"))));
    const auto folder = m_adapter.createFolder(root(1), QStringLiteral("dest"));
    EXPECT_EQ(folder.kind, WorkspacePanelItemKind::folder);
    // An id contains the path, so renaming and moving each return a new one. Later calls must use
    // that: created.id names nothing after this line, nor does renamed after the move.
    const auto renamed = m_adapter.rename(created.id, QStringLiteral("renamed.txt"));
    EXPECT_EQ(renamed, under(1, QStringLiteral("renamed.txt")));
    const auto moved = m_adapter.move({renamed}, folder.id);
    EXPECT_EQ(moved, QList<WorkspacePanelItemID>{under(1, QStringLiteral("dest/renamed.txt"))});
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("two/src/dest/renamed.txt"))));

    // Across roots nothing moves.
    EXPECT_THROW(m_adapter.move({under(0, QStringLiteral("main.c"))}, folder.id), FileSystemError);
    // The refused move must leave the source where it was.
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("one/src/main.c"))));

    // Delete over both roots, with the roots themselves in the set: the roots stay.
    m_adapter.deleteItems({root(0), root(1), under(0, QStringLiteral("main.c")), folder.id});
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("one/src/main.c"))));
    // Deleting the folder takes the moved file inside it along.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("two/src/dest"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("one/src/a:b.md"))));
    // The root's id was in the set to delete, and its folder is still there.
    EXPECT_TRUE(QDir(path(QStringLiteral("two/src"))).exists());

    // A service error is passed on unchanged.
    EXPECT_EQ(thrownCase([&] { m_adapter.createFile(root(0), QStringLiteral("..")); }),
              FileSystemError::Case::invalidName);
}

// A match in a file whose name is not UTF-8 (or sits in such a folder) opens that very file, not
// one whose name has the bad byte replaced.
TEST_F(WorkspacePanelMultiRootFileSystemAdapterIntegrationTest, aSearchResultInAFileNamedWithBytesThatAreNotUtf8OpensThatFile)
{
    const QByteArray base = QFile::encodeName(m_dir.path());
    // The path is built as bytes, because the bytes 0xe9, 0xef and 0xff here form no valid UTF-8
    // and would not survive a QString. A hex escape goes on as long as hex digits follow; the
    // space, the "v" and the dot end them, so keep such a character there when changing the names.
    const QByteArray folder = base + "/two/src/caf\xe9 dir";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray file = folder + "/na\xefve\xff.txt";
    // QTemporaryDir cannot remove names that are not UTF-8: they go first, whatever the outcome.
    const auto cleanup = qScopeGuard([&] {
        ::unlink(file.constData());
        ::rmdir(folder.constData());
    });
    // O_EXCL makes the call fail if the file already exists, so the test is sure to write a new
    // one.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const char content[] = "the needle is here\n";
    // One less than the array's size, which leaves out the terminating zero.
    ASSERT_EQ(::write(fd, content, sizeof content - 1), static_cast<ssize_t>(sizeof content - 1));
    ::close(fd);
    // "needle is" stands in none of the files from SetUp(), so the single result must be this one.
    const auto results = m_adapter.search({QStringLiteral("needle is"), true});
    ASSERT_EQ(results.size(), 1);
    const auto url = m_adapter.searchResultURL(results[0].id);
    ASSERT_TRUE(url.has_value()) << results[0].id.toStdString();
    const std::optional<LocalFilePath> opened = LocalFilePath::fromFileURL(*url);
    ASSERT_TRUE(opened.has_value()) << url->toString().toStdString();
    // Compared as bytes: as text, a name with a replaced byte could no longer be told from the
    // real one.
    EXPECT_EQ(opened->bytes(), file);
}

TEST_F(WorkspacePanelMultiRootFileSystemAdapterIntegrationTest, aCopySearchesOnAnotherThreadWhileTheOriginalLists)
{
    for (int i = 0; i < 40; ++i) {
        write(QStringLiteral("one/src/deep/f%1.txt").arg(i), "needle\nhay\nneedle again\n");
    }
    const WorkspacePanelSearchQuery query{QStringLiteral("needle"), false};
    const auto serial = m_adapter.search(query);
    const Adapter copy = m_adapter;
    // The lambda captures its own copies of the adapter and the query, so the worker touches
    // neither m_adapter nor the locals of this test.
    QFuture<QList<WorkspacePanelSearchResult>> background =
        QtConcurrent::run([copy, query] { return copy.search(query); });
    qsizetype listed = 0;
    // Lists the very folder that is being searched, for as long as the search runs. The worker may
    // finish before the first round, so the number listed can be zero and is not checked.
    while (!background.isFinished()) {
        listed += m_adapter.loadChildren(under(0, QStringLiteral("deep"))).size();
    }
    EXPECT_EQ(background.result(), serial);
    // Forty files with two matching lines each make 80, and the three files from SetUp() add one
    // each.
    EXPECT_EQ(serial.size(), 83);
    Q_UNUSED(listed);
}

// Each root's cut is kept under its own name, in root order, and a root searched through has none.
TEST_F(WorkspacePanelMultiRootFileSystemAdapterIntegrationTest, aSearchCutInOneRootIsToldForThatRootOnly)
{
    using Cut = WorkspacePanelSearchCut;
    // One file more than the limit of 360. The numbers are padded to four digits so that the order
    // by name is also the order by number, which puts f0360, the one file here with a match, last
    // and out of reach.
    for (int i = 0; i < 361; ++i) {
        write(QStringLiteral("one/src/deep/f%1.txt").arg(i, 4, 10, QLatin1Char('0')), i == 360 ? "needle\n" : "hay\n");
    }
    const WorkspacePanelSearchQuery query{QStringLiteral("needle"), true};
    const WorkspacePanelSearchOutcome first = m_adapter.searchOutcome(query);
    // Walk order is by name: a:b.md, the files of deep/, then main.c.
    EXPECT_EQ(first.cuts, (QList<Cut>{{QStringLiteral("src"), Cut::Kind::fileLimit, 360}}));
    QStringList ids;
    for (const WorkspacePanelSearchResult& result : first.results) {
        ids << result.id;
    }
    // The second root is searched as usual after the first was cut, so the file limit counts for
    // each root by itself.
    EXPECT_EQ(ids, (QStringList{root(0).rawValue + QStringLiteral("::a:b.md:1"),
                                root(1).rawValue + QStringLiteral("::with space.txt:2")}))
        << "the needle of the 361st file is not found, and main.c lies past the limit";
    // search() returns the same results without the cuts, so a caller that must tell the user
    // about a cut needs searchOutcome().
    EXPECT_EQ(m_adapter.search(query), first.results);

    QByteArray many;
    // Ten matching lines more than the limit of 120 results.
    for (int i = 0; i < 130; ++i) {
        many += "needle " + QByteArray::number(i) + "\n";
    }
    write(QStringLiteral("two/src/many.txt"), many);
    const WorkspacePanelSearchOutcome both = m_adapter.searchOutcome(query);
    // Both roots are called "src", so the order is what tells the two cuts apart: the first root's
    // comes first.
    EXPECT_EQ(both.cuts, (QList<Cut>{{QStringLiteral("src"), Cut::Kind::fileLimit, 360},
                                     {QStringLiteral("src"), Cut::Kind::resultLimit, 120}}));
    // One result from a:b.md in the first root, then the 120 allowed from the second.
    EXPECT_EQ(both.results.size(), 1 + 120);
    EXPECT_EQ(both.cuts[0].text(), QStringLiteral("Searched the first 360 files of src"));
    EXPECT_EQ(both.cuts[1].text(), QStringLiteral("Showing the first 120 matches in src"));

    // Below both limits nothing is cut.
    const WorkspacePanelSearchOutcome few = m_adapter.searchOutcome({QStringLiteral("return needle"), true});
    // No result does not mean no match: "return needle" stands in main.c, which the cut search
    // does not reach.
    EXPECT_EQ(few.results.size(), 0) << "main.c is past the file limit";
    // Without deep/ the first root has two files left, so the walk now gets to main.c. The 130
    // lines in the second root do not contain "return needle" and no longer use up its result
    // limit.
    ASSERT_TRUE(QDir(path(QStringLiteral("one/src/deep"))).removeRecursively());
    const WorkspacePanelSearchOutcome whole = m_adapter.searchOutcome({QStringLiteral("return needle"), true});
    EXPECT_EQ(whole.results.size(), 1);
    EXPECT_TRUE(whole.cuts.isEmpty());
}

} // namespace
