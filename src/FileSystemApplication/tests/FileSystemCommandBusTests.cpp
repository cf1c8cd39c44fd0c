/*
 * Checks the command bus against a real service working on a temporary folder. A recording wrapper
 * sits between the two, so a test can compare both the result of a command and the calls that
 * reached the service. The tests share one pattern: build the expected result with a single list
 * filled, then compare whole results, which also proves that the other lists stayed empty.
 */
#include "FileSystemApplication/FileSystemCommandBus.h"
#include "FileSystemDomain/FileSystemError.h"
#include "FileSystemInfrastructure/LocalFileSystemService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrova;

namespace {

FileSystemNodeID nid(const char* text)
{
    return {QString::fromUtf8(text)};
}

// Passes every call on to a real service and records which operation ran with what.
class RecordingService final : public FileSystemService {
public:
    explicit RecordingService(const QString& folder)
        : m_inner(QUrl::fromLocalFile(folder), nid("root"), LocalFileSystemService::defaultIgnoredNames(), 260, 360)
    {
    }

    // Mutable because the service's operations are const, yet must note that they ran. The order
    // of entries is the order of calls.
    mutable QStringList calls;
    mutable std::set<FileSystemNodeID> deletedSet;

    FileSystemNodeID rootID() const override { return m_inner.rootID(); }
    // The inner call is an argument of record, so it finishes before the name is noted; a load
    // that throws leaves no entry. The overrides that append to calls themselves do so before
    // forwarding, and keep the entry even on failure.
    QList<FileSystemNode> loadRoot() const override { return record("loadRoot", m_inner.loadRoot()); }
    QList<FileSystemNode> loadChildren(const FileSystemNodeID& id) const override
    {
        calls << QStringLiteral("loadChildren");
        return m_inner.loadChildren(id);
    }
    QList<FileSystemSearchResult> search(const FileSystemSearchQuery& query) const override
    {
        calls << QStringLiteral("search");
        return m_inner.search(query);
    }
    std::optional<QUrl> url(const FileSystemNodeID& id) const override { return m_inner.url(id); }
    FileSystemNode createFile(const FileSystemCreateRequest& request) const override
    {
        calls << QStringLiteral("createFile");
        return m_inner.createFile(request);
    }
    FileSystemNode createFolder(const FileSystemCreateRequest& request) const override
    {
        calls << QStringLiteral("createFolder");
        return m_inner.createFolder(request);
    }
    FileSystemNodeID rename(const FileSystemRenameRequest& request) const override
    {
        calls << QStringLiteral("rename");
        return m_inner.rename(request);
    }
    void deleteItems(const std::set<FileSystemNodeID>& ids) const override
    {
        calls << QStringLiteral("delete");
        // Kept before forwarding, so a test sees what the bus passed on even if the deletion
        // throws.
        deletedSet = ids;
        m_inner.deleteItems(ids);
    }
    QList<FileSystemNodeID> move(const FileSystemMoveRequest& request) const override
    {
        calls << QStringLiteral("move");
        return m_inner.move(request);
    }

private:
    template <typename T>
    T record(const char* name, T value) const
    {
        calls << QString::fromUtf8(name);
        return value;
    }

    LocalFileSystemService m_inner;
};

class FileSystemCommandBusTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this helper, not the test that called it.
    void write(const QString& relative, const QByteArray& content)
    {
        QFile file(m_dir.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Declaration order matters: the service is built from the folder's path and the bus from the
    // service, so each must come after what it uses.
    QTemporaryDir m_dir;
    std::shared_ptr<RecordingService> m_service = std::make_shared<RecordingService>(m_dir.path());
    FileSystemCommandBus m_bus{m_service};
};

} // namespace

// Runs the eight commands in sequence on one folder, each later step relying on the files that
// earlier ones left.
TEST_F(FileSystemCommandBusTest, EachCommandMakesOneCallAndFillsOneList)
{
    write(QStringLiteral("a.txt"), "needle\n");
    QDir(m_dir.path()).mkdir(QStringLiteral("dir"));

    FileSystemCommandResult expected;
    expected.rootItems = m_service->loadRoot();
    // The expected value came from the same recorder, so its own loadRoot entry must go before the
    // bus is observed.
    m_service->calls.clear();
    EXPECT_EQ(m_bus.execute(FileSystemCommand::loadRoot()), expected);

    expected = {};
    // The folder is expected first although "a.txt" sorts before "dir" by name.
    expected.children = {FileSystemNode(nid("root/dir"), QStringLiteral("dir"), FileSystemNodeKind::folder),
                         FileSystemNode(nid("root/a.txt"), QStringLiteral("a.txt"), FileSystemNodeKind::file)};
    EXPECT_EQ(m_bus.execute(FileSystemCommand::loadChildren(nid("root"))), expected);

    expected = {};
    // The query "NEEDLE" with its flag false finds "needle"; the result's id joins the relative
    // path and the line number.
    expected.searchResults = {{QStringLiteral("a.txt:1"), QStringLiteral("a.txt"), 1, QStringLiteral("needle")}};
    EXPECT_EQ(m_bus.execute(FileSystemCommand::search({QStringLiteral("NEEDLE"), false})), expected);

    struct Case {
        FileSystemCommand command;
        QList<FileSystemNodeID> affected;
    };
    // The rows depend on their order: b.txt is created, renamed to c.txt, moved into the new
    // folder together with a.txt, and deleted there.
    const Case cases[] = {
        {FileSystemCommand::createFile({nid("root"), QStringLiteral("b.txt")}), {nid("root/b.txt")}},
        {FileSystemCommand::createFolder({nid("root"), QStringLiteral("new")}), {nid("root/new")}},
        {FileSystemCommand::rename({nid("root/b.txt"), QStringLiteral("c.txt")}), {nid("root/c.txt")}},
        {FileSystemCommand::move({{nid("root/c.txt"), nid("root/a.txt")}, nid("root/new")}),
         {nid("root/new/a.txt"), nid("root/new/c.txt")}},
        {FileSystemCommand::deleteItems({nid("root/new/c.txt"), nid("root/dir")}),
         {nid("root/dir"), nid("root/new/c.txt")}},
    };
    // Results are expected in id order, not in the order written in the row: the move names c.txt
    // first but reports a.txt first.
    for (const Case& c : cases) {
        expected = {};
        expected.affectedIDs = c.affected;
        EXPECT_EQ(m_bus.execute(c.command), expected);
    }
    EXPECT_EQ(m_service->calls, (QStringList{"loadRoot", "loadChildren", "search", "createFile", "createFolder",
                                             "rename", "move", "delete"}));
    // a.txt was moved but not deleted, so it must survive in its new place, while dir must be
    // gone.
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("new/a.txt"))));
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("dir"))));
}

TEST_F(FileSystemCommandBusTest, EmptyOutcomesAndErrors)
{
    // The sentinel tells an empty set that was passed on from a call that was never made: only a
    // real call replaces it.
    m_service->deletedSet = {nid("sentinel")};
    EXPECT_EQ(m_bus.execute(FileSystemCommand::deleteItems({})), FileSystemCommandResult());
    EXPECT_TRUE(m_service->deletedSet.empty());
    EXPECT_EQ(m_bus.execute(FileSystemCommand::search({QStringLiteral("absent"), true})), FileSystemCommandResult());

    write(QStringLiteral("kept.txt"), "contents");
    FileSystemCommandResult kept;
    kept.affectedIDs = {nid("root/kept.txt")};
    // Creating a name that already exists is expected to succeed and report that same id, not an
    // error or another name.
    EXPECT_EQ(m_bus.execute(FileSystemCommand::createFile({nid("root"), QStringLiteral("kept.txt")})), kept);

    // The error is compared by value, which shows that the bus lets the service's exception
    // through with its id intact.
    try {
        m_bus.execute(FileSystemCommand::loadChildren(nid("elsewhere/x")));
        ADD_FAILURE() << "no error";
    } catch (const FileSystemError& error) {
        EXPECT_EQ(error, FileSystemError::itemNotFound(nid("elsewhere/x")));
    }
}
