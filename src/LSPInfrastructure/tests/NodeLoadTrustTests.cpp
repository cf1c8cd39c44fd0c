/*
 * Builds small project trees on disk, has each judged while it is in order, then spoils one entry
 * and expects the next judgment to notice. The first part goes through all rows in phases: build,
 * wait until the trees are old enough, resolve twice, then change and resolve once more. Its rows
 * share one cache folder, so what the early judgments keep is at hand for the later ones. The
 * second part does the same for findTypeScriptServer, one tree at a time. The helpers that touch
 * files use gtest's ASSERT macros, which on failure leave the helper but not the test that called
 * it.
 */
#include "TestSupport/AccessLists.h"
#include "TestSupport/QtPrinters.h"

#include "LSPInfrastructure/LanguageServerCommandResolution.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace kestrova;

namespace {

// Serves as both user and group id. The access list entries and the expected reasons below spell
// 4242 out, so they must change along with it.
constexpr uid_t kStranger = 4242;

// Creates missing parent folders and replaces a file that is already there. The defaults give an
// executable shell script.
void make(const QString& path, const QByteArray& contents = "#!/bin/sh\n", mode_t mode = 0755)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    // The umask cuts down the mode a new file gets, so the exact mode is set afterwards.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Adds bits to the mode and keeps those already set: 0644 with S_IWOTH becomes 0646, and a folder
// at 0755 becomes 0757.
void chmodAdd(const QString& path, mode_t bits)
{
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // st_mode also holds the file type; the mask leaves the permission, set-id and sticky bits.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), (status.st_mode & 07777) | bits), 0);
}

// lchown acts on a link itself rather than on its target, and giving a file to another user needs
// root.
void giveAway(const QString& path)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kStranger, kStranger), 0);
}

// Every folder of the tree under `top` made 0755, as a umask of 022 makes them.
void closeFolders(const QString& top)
{
    ASSERT_EQ(::chmod(QFile::encodeName(top).constData(), 0755), 0);
    // Hidden is needed to reach .bin, whose name starts with a dot.
    for (const QFileInfo& folder : QDir(top).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // chmod follows links, so going into one could change folders outside the tree or run in a
        // circle.
        if (!folder.isSymLink()) {
            closeFolders(folder.filePath());
        }
    }
}

// A missing descriptor is reported with ADD_FAILURE because ASSERT macros work only in functions
// that return void. The caller then goes on with an empty descriptor in a test already marked as
// failed.
LanguageServerDescriptor typeScriptDescriptor()
{
    for (const LanguageServerDescriptor& descriptor : LanguageServerRegistry::defaultDescriptors()) {
        if (descriptor.id == QLatin1String("typescript")) {
            return descriptor;
        }
    }
    ADD_FAILURE() << "no TypeScript server descriptor";
    return {};
}

} // namespace

// A project's node_modules judged safe is not walked again at every start while nothing in it
// changed. Each row judges a project safe, then changes one entry deep in the tree in place, as this
// user (or root) would: none of these changes the node_modules folder itself. The next start passes
// the project's server over (or gives no project TypeScript), naming the entry.
TEST(NodeLoadTrustTest, AProjectTreeJudgedSafeIsJudgedAgainWhenAnEntryInItChanges)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving files to another user needs root";
    }
    QTemporaryDir probe;
    ASSERT_TRUE(probe.isValid());
    // Holds a reason when access lists can't be used, and is empty when they can. The probe folder
    // is made in the same default place as the fixtures, so the answer holds for them too.
    const std::optional<QString> noAccessLists = kestrova::testing::accessListsUnsupportedBecause(probe.path());
    const auto giveAccess = [](const QString& path, const char* entries) {
        const std::optional<QString> failed = kestrova::testing::setAccessList(path, QLatin1String(entries));
        ASSERT_FALSE(failed.has_value()) << failed->toStdString();
    };
    // The reason is compared by its end, since it can contain the path of a temporary folder that
    // differs on each run.
    struct Row {
        const char* name;
        std::function<void(const QString& modules)> change;
        QString why; // the end of the reason the server is passed over
        std::function<void(const QString& modules)> prepare = {}; // before the first judgment
        bool accessList = false;
    };
    // Each function gets top/p/node_modules, so "/../../shared" after it leads to top/shared,
    // outside the project.
    std::vector<Row> rows{
        {"a file deep in another package made writable by everyone",
         [](const QString& m) { chmodAdd(m + "/other/lib/deep/index.js", S_IWOTH); },
         QStringLiteral("deep/index.js is writable by everyone")},
        {"a file deep in another package given to another user",
         [](const QString& m) { giveAway(m + "/other/lib/deep/index.js"); },
         QStringLiteral("deep/index.js belongs to another user (uid 4242)")},
        {"a folder deep in the program's package made writable by everyone",
         [](const QString& m) { chmodAdd(m + "/pkg/lib", S_IWOTH); }, QStringLiteral("pkg/lib is writable by everyone")},
        {"the program's package.json rewritten in place to name another user's file outside",
         [](const QString& m) {
             make(m + "/../../outside/evil.js");
             giveAway(m + "/../../outside/evil.js");
             // Truncating the existing file keeps its owner and mode, so its contents are what
             // changes. From pkg, three steps up lead to the top folder, where outside/evil.js was
             // just made.
             QFile manifest(m + "/pkg/package.json");
             ASSERT_TRUE(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
             manifest.write(R"({"name": "pkg", "main": "../../../outside/evil.js"})");
         },
         QStringLiteral("evil.js, which belongs to another user (uid 4242)")},
        {"a file linked in from outside made writable by everyone",
         [](const QString& m) { chmodAdd(m + "/../../shared/helper.js", S_IWOTH); },
         QStringLiteral("pkg/linked.js is writable by everyone")},
        {"the folder holding a file linked in from outside made writable by everyone",
         [](const QString& m) { chmodAdd(m + "/../../shared", S_IWOTH); },
         QStringLiteral("/shared is writable by everyone")},
        {"a file deep in another package another user may write through its access list",
         [&](const QString& m) { giveAccess(m + "/other/lib/deep/index.js", "u:4242:rw"); },
         QStringLiteral("deep/index.js is writable by another user (uid 4242) through its access list"), {}, true},
        // Its group (root's, holding no one else) writing already, the list leaves the mode as it was.
        {"the folder holding a file linked in from outside, its group writing, given to another user's access list",
         [&](const QString& m) { giveAccess(m + "/../../shared", "u:4242:rwx"); },
         QStringLiteral("/shared is writable by another user (uid 4242) through its access list"),
         [](const QString& m) { chmodAdd(m + "/../../shared", S_IWGRP); }, true},
    };
    if (noAccessLists) {
        // Must come before the fixtures are built: fixtures[i] belongs to rows[i] by index alone.
        std::erase_if(rows, [](const Row& row) { return row.accessList; });
        std::cout << "access list rows left out: " << noAccessLists->toStdString() << std::endl;
    }
    // Owning the temporary folder keeps the tree on disk until the test ends. The root handed to
    // the look-up is p/src, so the server lies in a node_modules one folder above it.
    struct Fixture {
        std::unique_ptr<QTemporaryDir> dir;
        QString modules;
        QString entry;
        QString root;
        QString onPath;
    };
    std::vector<Fixture> fixtures;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f{std::make_unique<QTemporaryDir>(), {}, {}, {}, {}};
        ASSERT_TRUE(f.dir->isValid());
        const QString top = f.dir->path();
        f.modules = top + "/p/node_modules";
        make(f.modules + "/pkg/cli.js");
        make(f.modules + "/pkg/package.json", R"({"name": "pkg", "main": "./cli.js"})", 0644);
        make(f.modules + "/pkg/lib/util.js", "", 0644);
        make(f.modules + "/other/lib/deep/index.js", "", 0644);
        make(top + "/shared/helper.js", "", 0644);
        // The target counts from the link's own folder: from pkg up to node_modules, p and then
        // top, which gives top/shared/helper.js.
        ASSERT_EQ(::symlink("../../../shared/helper.js", QFile::encodeName(f.modules + "/pkg/linked.js").constData()), 0);
        ASSERT_TRUE(QDir().mkpath(f.modules + "/.bin"));
        f.entry = f.modules + "/.bin/typescript-language-server";
        ASSERT_EQ(::symlink("../pkg/cli.js", QFile::encodeName(f.entry).constData()), 0);
        ASSERT_TRUE(QDir().mkpath(top + "/p/src"));
        f.root = top + "/p/src";
        // The server outside the project, expected in place of the project's own once that is
        // passed over.
        f.onPath = top + "/bin/typescript-language-server";
        make(f.onPath);
        // Must run before prepare, or it would take away again the group write bit that a row
        // gives to shared.
        closeFolders(top);
        if (row.prepare) {
            row.prepare(f.modules);
        }
        fixtures.push_back(std::move(f));
    }
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    const auto resolve = [&](const Fixture& f) {
        return resolveProcessConfigurationNow(
            typeScriptDescriptor(), QUrl::fromLocalFile(f.root),
            LanguageServerSearchEnvironment{QFileInfo(f.onPath).path(), QStringLiteral("/nonexistent/xcrun"),
                                            QFile::encodeName(cache.path())});
    };
    // A tree changed in the last moments is not kept: wait until the fixtures are older than that, so
    // that the first judgment is one that is kept.
    const std::time_t made = std::time(nullptr);
    // Caps the waiting at 60 seconds should the clock be set back. The waits of the second part
    // draw on this same limit.
    const QDeadlineTimer bound(60000);
    // time() counts whole seconds, so the loop ends at a difference of 4, when more than 3 seconds
    // have really passed.
    while (std::time(nullptr) - made <= 3 && !bound.hasExpired()) {
        QThread::msleep(100);
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        // The second start can rest on what the first one kept, and must give the same answer: the
        // project's own link and no reason.
        for (int start = 0; start < 2; ++start) {
            const LSPProcessConfiguration safe = resolve(fixtures[i]);
            EXPECT_EQ(safe.executableURL, QUrl::fromLocalFile(fixtures[i].entry));
            EXPECT_TRUE(safe.passedOverLocalServer.isEmpty()) << safe.passedOverLocalServer.toStdString();
        }
    }
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        rows[i].change(fixtures[i].modules);
        const LSPProcessConfiguration changed = resolve(fixtures[i]);
        EXPECT_EQ(changed.executableURL, QUrl::fromLocalFile(fixtures[i].onPath));
        EXPECT_TRUE(changed.passedOverLocalServer.endsWith(rows[i].why)) << changed.passedOverLocalServer.toStdString();
    }

    // The TypeScript a project holds is given to the server only while its tree is safe.
    struct Change {
        const char* name;
        std::function<void(const QString& typeScript)> make;
    };
    // The access list change must stay last, because pop_back below drops it where such lists are
    // not supported.
    std::vector<Change> changes{
        {"a file it loads made writable by everyone",
         [](const QString& t) { chmodAdd(t + "/lib/typescript.js", S_IWOTH); }},
        {"its server another user may write through its access list",
         [&](const QString& t) { giveAccess(t + "/lib/tsserver.js", "u:4242:rw"); }},
    };
    if (noAccessLists) {
        changes.pop_back();
    }
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString typeScript = dir.path() + "/w/node_modules/typescript";
        make(typeScript + "/package.json", "{\"name\": \"typescript\", \"version\": \"5.9.3\"}\n", 0644);
        make(typeScript + "/lib/tsserver.js", "// tsserver\n", 0644);
        make(typeScript + "/lib/typescript.js", "// loaded by tsserver.js\n", 0644);
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/w/app"));
        closeFolders(dir.path());
        const QUrl app = QUrl::fromLocalFile(dir.path() + "/w/app");
        const std::time_t typeScriptMade = std::time(nullptr);
        // This tree is new, so the earlier wait does not count for it.
        while (std::time(nullptr) - typeScriptMade <= 3 && !bound.hasExpired()) {
            QThread::msleep(100);
        }
        EXPECT_TRUE(findTypeScriptServer(app).has_value());
        EXPECT_TRUE(findTypeScriptServer(app).has_value());
        change.make(typeScript);
        // No other TypeScript steps in here: the result has to be empty, where a spoiled server in
        // the first part gave way to the one on the search path.
        EXPECT_FALSE(findTypeScriptServer(app).has_value());
    }
}
