#include "ServiceFixture.h"

#include <QProcess>

#include <functional>

#include <unistd.h>

using namespace kestrova;
using kestrova::testing::thrown;

namespace {

// Every entry below the folders with its kind, size and content, as `find` in a shell lists it: what
// the test compares before and after, read by another program than the one under test.
QByteArray listing(const QString& base, const QStringList& folders)
{
    QProcess find;
    find.setWorkingDirectory(base);
    find.start(QStringLiteral("/bin/sh"),
               QStringList{QStringLiteral("-c"),
                           QStringLiteral("for f; do echo \"== $f\"; (cd \"$f\" && find . -printf '%p %y %s\\n' | "
                                          "LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | "
                                          "xargs -0r cat); done"),
                           QStringLiteral("sh")}
                   + folders);
    if (!find.waitForFinished(60000) || find.exitCode() != 0) {
        return "<find failed>";
    }
    return find.readAllStandardOutput();
}

// A folder in a QTemporaryDir that the test lays out: the workspace ("ws"), reached by its own path
// or through a link ("cur"), and a folder outside it ("out").
class TreeWriteGateIntegrationTest : public kestrova::testing::ServiceFixture {
protected:
    QString at(const QString& relative) const { return m_dir.filePath(relative); }
    void file(const QString& path, const QByteArray& content) const
    {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(content);
    }
    // A workspace with a folder "sub" holding "a.txt", and a file "keep.txt" at its top.
    void layWorkspace(const QString& folder) const
    {
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
        file(folder + QStringLiteral("/sub/a.txt"), "mine\n");
        file(folder + QStringLiteral("/keep.txt"), "kept\n");
    }
    static void run(const QString& script)
    {
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-ec"), script});
        ASSERT_TRUE(shell.waitForFinished(60000));
        ASSERT_EQ(shell.exitCode(), 0) << script.toStdString() << shell.readAllStandardError().constData();
    }
};

struct Road {
    const char* name;
    std::function<void(const LocalFileSystemService&)> write;
    // The road changes the workspace folder itself, by its name, and nothing below it.
    bool workspaceItself = false;
};

const FileSystemNodeID kRoot{QStringLiteral("ws")};
FileSystemNodeID node(const char* below) { return {QStringLiteral("ws/") + QString::fromUtf8(below)}; }

const std::vector<Road>& roads()
{
    static const std::vector<Road> all{
        {"new file", [](const LocalFileSystemService& s) { s.createFile({node("sub"), QStringLiteral("evil.txt")}); }},
        {"new folder", [](const LocalFileSystemService& s) { s.createFolder({node("sub"), QStringLiteral("evildir")}); }},
        {"rename", [](const LocalFileSystemService& s) { s.rename({node("sub/a.txt"), QStringLiteral("b.txt")}); }},
        {"move out of the folder (drag)", [](const LocalFileSystemService& s) { s.move({{node("sub/a.txt")}, kRoot}); }},
        {"move into the folder (drag)", [](const LocalFileSystemService& s) { s.move({{node("keep.txt")}, node("sub")}); }},
        {"delete permanently", [](const LocalFileSystemService& s) { s.deleteItems({node("sub/a.txt")}); }},
        {"the workspace folder renamed", [](const LocalFileSystemService& s) { s.rename({kRoot, QStringLiteral("renamed")}); },
         true},
        {"the workspace folder deleted", [](const LocalFileSystemService& s) { s.deleteItems({kRoot}); }, true},
        {"the trash's path", [](const LocalFileSystemService& s) { s.checkedPathForChange(node("sub/a.txt")); }},
    };
    return all;
}

} // namespace

// Each road that changes the tree, after the place it changes stopped being part of the workspace:
// nothing is made, moved, renamed or removed anywhere (the folder the path now leads to, the stand-in
// put at the workspace's name, the workspace folder where it went), and the refusal says why.
TEST_F(TreeWriteGateIntegrationTest, NoTreeChangeReachesAPlaceThatLeftTheWorkspace)
{
    struct Change {
        const char* name;
        const char* script;            // run in the test's folder once the service is made
        QStringList untouched;         // folders (relative) whose whole listing must stay as it was
    };
    const std::vector<Change> changes{
        {"a folder replaced by a link out", "mv ws/sub subreal && ln -s \"$PWD/out\" ws/sub",
         {QStringLiteral("out"), QStringLiteral("subreal"), QStringLiteral("ws")}},
        {"the workspace folder moved and another made at its name",
         "mv ws ws.moved && mkdir -p ws/sub && printf 'stand-in\\n' > ws/sub/a.txt && printf 'x\\n' > ws/keep.txt",
         {QStringLiteral("ws"), QStringLiteral("ws.moved"), QStringLiteral("out")}},
        {"the workspace's link switched to another folder",
         "cp -a ws ws2 && ln -sfn \"$PWD/ws2\" cur.new && mv -T cur.new cur",
         {QStringLiteral("ws"), QStringLiteral("ws2"), QStringLiteral("out")}},
    };
    for (const Change& change : changes) {
        for (const Road& road : roads()) {
            if (road.workspaceItself && QByteArray(change.name).contains("folder replaced")) {
                continue; // a folder inside the workspace: the workspace itself is still the one taken
            }
            SCOPED_TRACE(std::string(change.name) + " / " + road.name);
            run(QStringLiteral("cd '%1' && rm -rf ./* && mkdir out && printf 'theirs\\n' > out/a.txt && "
                               "ln -s \"$PWD/ws\" cur")
                    .arg(m_dir.path()));
            layWorkspace(at(QStringLiteral("ws")));
            // The link is the workspace's name in the third change, as a project entered through a link.
            const bool throughLink = QByteArray(change.name).contains("link switched");
            const LocalFileSystemService service(QUrl::fromLocalFile(at(throughLink ? QStringLiteral("cur")
                                                                                    : QStringLiteral("ws"))),
                                                 kRoot, {}, 100, 10);
            run(QStringLiteral("cd '%1' && %2").arg(m_dir.path(), QString::fromUtf8(change.script)));
            const QByteArray before = listing(m_dir.path(), change.untouched);
            ASSERT_NE(before, "<find failed>");

            const auto refused = thrown<FileSystemError>([&] { road.write(service); });
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->errorCase(), FileSystemError::Case::outsideWorkspace);
            EXPECT_EQ(listing(m_dir.path(), change.untouched), before);
        }
    }
}

// The control: each road changes the workspace while it is still what the service was made for, also
// when it is entered through a link, and in folders the tree made itself.
TEST_F(TreeWriteGateIntegrationTest, EveryTreeChangeWorksInsideTheWorkspaceAndInWhatItMade)
{
    for (const bool throughLink : {false, true}) {
        for (const Road& road : roads()) {
            SCOPED_TRACE(std::string(road.name) + (throughLink ? " (through a link)" : ""));
            run(QStringLiteral("cd '%1' && rm -rf ./* && ln -s \"$PWD/ws\" cur").arg(m_dir.path()));
            layWorkspace(at(QStringLiteral("ws")));
            const LocalFileSystemService service(
                QUrl::fromLocalFile(at(throughLink ? QStringLiteral("cur") : QStringLiteral("ws"))), kRoot, {}, 100, 10);
            // The whole folder: the workspace renamed or deleted by its name through a link is the link.
            const QByteArray before = listing(m_dir.path(), {QStringLiteral(".")});
            road.write(service);
            if (QByteArray(road.name) != "the trash's path") {
                EXPECT_NE(listing(m_dir.path(), {QStringLiteral(".")}), before);
            }
        }
        const LocalFileSystemService service(
            QUrl::fromLocalFile(at(throughLink ? QStringLiteral("cur") : QStringLiteral("ws"))), kRoot, {}, 100, 10);
        service.createFolder({node("sub"), QStringLiteral("made")});
        service.createFile({node("sub/made"), QStringLiteral("new.txt")});
        EXPECT_TRUE(QFileInfo::exists(at(QStringLiteral("ws/sub/made/new.txt"))));
        EXPECT_EQ(service.checkedPathForChange(node("sub/made/new.txt")),
                  QFile::encodeName(QFileInfo(at(QStringLiteral("ws"))).canonicalFilePath()) + "/sub/made/new.txt");
    }
}
